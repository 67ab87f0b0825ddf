// The filter pages in the whole window over real private databases made
// with lorvex-db and opened on the "DB" page: two open databases share a
// class; the grid follows the
// class boxes, a date range and a size range together, and shows everything
// again once nothing is ticked; the Setting mode boxes and the Search
// page's Info follow the item clicked in the grid and change its classes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <map>

#include "engine/engine.h"
#include "shell/quillet_doc.h"
#include "store/store.h"
#include "support/temp_dir.h"
#include "ui/calendar/ss_calendar.h"
#include "ui/filter_ui/filter_labels.h"
#include "ui/filter_ui/filter_misc.h"
#include "ui/mainfrm.h"
#include "ui/session.h"
#include "ui/source_ui/control_id.h"
#include "ui/source_ui/source_db_manager.h"
#include "ui/source_ui/source_db_new_2.h"
#include "ui/ui_test_util.h"
#include "ui/utils/dockpagebar.h"
#include "ui/utils/msgbox.h"

namespace lorvex {
namespace {

namespace fs = std::filesystem;

// Password of the enciphered database B. It goes to lorvex-db through the environment and is typed
// into the DB page's Open dialog.
constexpr char kPassword[] = "Copper-Kettle-42";

using testing::waitFor;

// Turns a local wall-clock hour into seconds since the epoch, so item dates line up with the
// calendar's local midnights. For example, localTime(2009, 3, 7, 12) lies twelve hours after the
// start of the 7th.
int32_t localTime(int year, int month, int day, int hour) {
    return static_cast<int32_t>(
        QDateTime(QDate(year, month, day), QTime(hour, 0)).toSecsSinceEpoch());
}

// Runs the built lorvex-db; the password, when any, goes by environment.
void runTool(const QStringList& args, const char* password = nullptr) {
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // An inherited LORVEX_PASSWORD is dropped first, so commands on the plain database run with no
    // password at all.
    env.remove(QStringLiteral("LORVEX_PASSWORD"));
    if (password != nullptr) env.insert(QStringLiteral("LORVEX_PASSWORD"), password);
    tool.setProcessEnvironment(env);
    // The tool's path comes from the LORVEX_DB_TOOL macro.
    tool.start(QStringLiteral(LORVEX_DB_TOOL), args);
    // Waits up to 120 seconds. The joined arguments go into each failure message, so the command
    // that failed is named.
    ASSERT_TRUE(tool.waitForFinished(120000)) << args.join(' ').toStdString();
    ASSERT_EQ(tool.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(tool.exitCode(), 0) << args.join(' ').toStdString() << "\n"
                                  << tool.readAllStandardError().toStdString();
}

// lorvex-db dates an item by its file's creation time; the test gives the
// items dates of its own through the store, keeping everything else.
void redate(const std::string& path, const char* password,
            const std::map<int32_t, int32_t>& dates) {
    // Id under which the store holds the file during this edit. The file is closed again before
    // returning, so the DB page can open it later.
    constexpr int32_t kId = 30;
    // The plain database is also opened with a non-empty key; here that key is "x".
    const char* key = password != nullptr ? password : "x";
    ASSERT_EQ(store_open(path.c_str(), kId, key, static_cast<int32_t>(strlen(key))), 0);
    for (const auto& [id, date] : dates) {
        int32_t count = 0;
        // The range from id to id yields just that item, and the asserts require it to exist.
        query_result* rows = store_query_range(kId, id, id, 10, &count);
        ASSERT_NE(rows, nullptr);
        ASSERT_EQ(count, 1);
        // The record is copied out before the result is freed, because the insert below still
        // reads its fields.
        item_record r = rows->items[0];
        store_free_result(rows);
        // The date is not changed in place: the item is deleted and inserted again under the same
        // id, with every field but the date taken from the copy.
        ASSERT_EQ(store_delete_item(kId, id), 0);
        ASSERT_EQ(store_insert_item(kId, id, r.kept, 4, r.size, date, r.star, r.hits, r.classes, 4,
                                    r.albums, 4),
                  0);
    }
    ASSERT_EQ(store_close(kId), 0);
}

class FilterSessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The store is set up before anything opens a file, including redate inside makeDatabases.
        store_init();
        fs::create_directories(fs::path(program.path()) / "_cfg");
        // Removes saved Misc_Info settings so one run's state cannot carry into the next; TearDown
        // removes them again.
        QSettings().remove(QStringLiteral("Misc_Info"));
        // Message boxes are recorded instead of shown, so no modal box halts the test. addAndOpen
        // and the first test expect this list to stay empty.
        setMessageBoxHook([this](const QString& text) { boxes.push_back(text.toStdString()); });
        // The databases exist with their final dates before the session starts, so the DB page can
        // add them.
        makeDatabases();
        AppSession::Options options;
        options.programDir = program.path();
        options.treeRoot = QString::fromStdString(home.path());
        options.vendorAddress = QStringLiteral("https://vendor.test");
        // Opening a URL does nothing here.
        options.openUrl = [](const QUrl&) {};
        session = std::make_unique<AppSession>(std::move(options));
        session->frame()->resize(1100, 800);
        session->frame()->show();
        // Keeps the number of the last finished load; gridLoaded compares it with the view's
        // current run.
        QObject::connect(session->thumbView(), &CThumbView::loadFinished,
                         [this](int run) { finishedRun = run; });
        // The DB page is brought forward so its buttons and list can be clicked.
        CDockPageBar* bar = session->frame()->sourceBar();
        for (int p = 0; p < bar->pageCount(); ++p) {
            if (bar->pageTitle(p) == QStringLiteral("DB")) bar->setActivePage(p);
        }
        dbPane = session->dbManager();
    }
    void TearDown() override {
        session.reset();  // the DB page closes what it opened
        // Clears the hook, since its lambda points at this fixture.
        setMessageBoxHook({});
        QSettings().remove(QStringLiteral("Misc_Info"));
    }

    // A: a1..a4, Shared = {a1, a2, a3}, OnlyA = {a4}; B (enciphered): b1,
    // b2, Shared = {b1}, OnlyB = {b2}. Uncompressed pictures, so the sizes
    // follow the picture sides.
    void makeDatabases() {
        // Larger sides give larger files. By size, the grid order is a3 (165), b1 (140), a2 (115),
        // b2 (80), a1 (60), a4 (30).
        const std::map<std::string, int> sides = {{"a1", 60}, {"a2", 115}, {"a3", 165},
                                                  {"a4", 30}, {"b1", 140}, {"b2", 80}};
        for (const auto& [name, side] : sides) {
            QImage picture(side, side, QImage::Format_RGB32);
            // The colour depends on the side, so no two pictures are the same.
            picture.fill(qRgb(side, 255 - side, 90));
            ASSERT_TRUE(picture.save(QString::fromStdString(work.file(name + ".bmp")), "BMP"));
        }
        const QString a = QString::fromStdString(work.file("A.db"));
        const QString b = QString::fromStdString(work.file("B.db"));
        const auto pic = [this](const char* name) {
            return QString::fromStdString(work.file(name));
        };
        runTool({"create", a});
        runTool({"add", a, pic("a1.bmp"), pic("a2.bmp"), pic("a3.bmp"), pic("a4.bmp")});
        // Items are numbered 1 to 4 in the order added. So Shared holds a1, a2 and a3, and OnlyA
        // holds a4.
        runTool({"class", a, "add", "Shared", "1", "2", "3"});
        runTool({"class", a, "add", "OnlyA", "4"});
        // Every command on B passes the password, because B is created enciphered.
        runTool({"create", b, "--cipher", "camellia"}, kPassword);
        runTool({"add", b, pic("b1.bmp"), pic("b2.bmp")}, kPassword);
        runTool({"class", b, "add", "Shared", "1"}, kPassword);
        runTool({"class", b, "add", "OnlyB", "2"}, kPassword);
        // With these dates, the range 1 to 7 March (both at 00:00) takes in a1, a4, b1 and b2. a2
        // falls twelve hours past the last day's start, and a3 is years later.
        redate(a.toStdString(), nullptr,
               {{1, localTime(2009, 3, 5, 10)},
                {2, localTime(2009, 3, 7, 12)},  // after the 7th began: outside "To: the 7th"
                {3, localTime(2012, 6, 1, 9)},
                {4, localTime(2009, 3, 6, 15)}});
        redate(b.toStdString(), kPassword,
               {{1, localTime(2009, 3, 6, 8)}, {2, localTime(2009, 3, 2, 20)}});
    }

    // Runs action on the modal dialog of type T once it is shown.
    template <typename T>
    void whenShown(std::function<void(T*)> action) {
        // The action must be armed before the click that opens the dialog, because a modal dialog
        // blocks that click until it closes. The timer checks every 10 ms for a visible modal
        // widget of type T.
        auto timer = std::make_unique<QTimer>();
        QTimer* raw = timer.get();
        raw->setInterval(10);
        // Captures the raw pointer. It stays valid because the timer itself is kept in timers for
        // the fixture's lifetime.
        QObject::connect(raw, &QTimer::timeout, [raw, action] {
            auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
            if (dialog == nullptr || !dialog->isVisible()) return;
            // Stops before running the action, so the action runs only once even if the dialog
            // stays open.
            raw->stop();
            action(dialog);
        });
        raw->start();
        timers.push_back(std::move(timer));
    }
    void clickControl(QWidget* parent, int id) {
        // The button is found by control id, not by caption.
        QPushButton* button = findControl<QPushButton>(parent, id);
        ASSERT_NE(button, nullptr) << id;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    QTreeWidgetItem* dbNode(int group, const std::string& path) {
        // Group 0 lists open databases and group 1 lists databases added but not opened, as
        // addAndOpen and closeDb use them. Children match on the full path in column 0.
        QTreeWidgetItem* g = dbPane->list()->topLevelItem(group);
        for (int k = 0; k < g->childCount(); ++k) {
            if (g->child(k)->text(0).toStdString() == path) return g->child(k);
        }
        return nullptr;
    }
    void clickDbNode(QTreeWidgetItem* item) {
        ASSERT_NE(item, nullptr);
        // Clicks the row's centre in the viewport, so selection goes through the list's own mouse
        // handling.
        QTest::mouseClick(dbPane->list()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          dbPane->list()->visualItemRect(item).center());
    }
    // As a user does on the "DB" page: Add picks the file, Open asks for the
    // password. Returns the database's id.
    int32_t addAndOpen(const char* file, const std::string& password) {
        // Order matters: each dialog handler is armed before its button is clicked, and the added
        // file must be selected in group 1 before Open. With an empty password, keyClicks types
        // nothing.
        const std::string path = work.file(file);
        whenShown<QFileDialog>([path](QFileDialog* dialog) {
            dialog->selectFile(QString::fromStdString(path));
            static_cast<QDialog*>(dialog)->accept();
        });
        clickControl(dbPane, ID_DB_ADD);
        clickDbNode(dbNode(1, path));
        whenShown<CSource_DB_New_2>([this, password](CSource_DB_New_2* dialog) {
            QTest::keyClicks(findControl<QLineEdit>(dialog, CSource_DB_New_2::kIdEditor),
                             QString::fromStdString(password));
            clickControl(dialog, CSource_DB_New_2::kIdOk);
        });
        clickControl(dbPane, ID_DB_OPEN);
        EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes[0]);
        EXPECT_NE(dbNode(0, path), nullptr) << file << " is listed open";
        // Scans ids 0 to 31 for the one the DB page gave this path. If none matches, it records a
        // failure and returns -1.
        for (int32_t id = 0; id < 32; ++id) {
            if (dbPane->pathOf(id) == path) return id;
        }
        ADD_FAILURE() << file << " is not known";
        return -1;
    }
    void closeDb(const char* file) {
        // Selects the database in the open group so that Close applies to it.
        clickDbNode(dbNode(0, work.file(file)));
        clickControl(dbPane, ID_DB_CLOSE);
    }
    bool gridLoaded() {
        // A finished load counts only if it belongs to the view's current run, so a grid from an
        // earlier run is never read.
        return waitFor([this] {
            return !session->thumbView()->isLoading() &&
                   finishedRun == session->thumbView()->runNumber();
        });
    }
    std::vector<std::string> grid() {
        // Labels are read in row order, which is the order shown.
        EXPECT_TRUE(gridLoaded());
        std::vector<std::string> labels;
        auto* model = session->thumbView()->gridModel();
        for (int p = 0; p < model->rowCount(); ++p) {
            labels.push_back(
                model->data(model->index(p), Qt::DisplayRole).toString().toStdString());
        }
        return labels;
    }
    QCheckBox* box(CFilterLabelPane* pane, const QString& caption) {
        // Matches the whole caption, count included, such as "Shared [2]"; returns null if none
        // matches.
        for (QCheckBox* b : pane->boxes()) {
            if (b->text() == caption) return b;
        }
        return nullptr;
    }
    std::vector<std::string> captions(CFilterLabelPane* pane) {
        std::vector<std::string> result;
        for (QCheckBox* b : pane->boxes()) result.push_back(b->text().toStdString());
        return result;
    }
    void clickBox(CFilterLabelPane* pane, const QString& caption) {
        QCheckBox* b = box(pane, caption);
        ASSERT_NE(b, nullptr) << caption.toStdString();
        QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, QPoint(5, b->height() / 2));
    }
    // The filter bar's page with this title.
    template <typename T>
    T* filterPage(const char* title) {
        CDockPageBar* bar = session->frame()->filterBar();
        for (int p = 0; p < bar->pageCount(); ++p) {
            // qobject_cast yields null when the page with that title is of another type.
            if (bar->pageTitle(p) == QLatin1String(title)) return qobject_cast<T*>(bar->page(p));
        }
        ADD_FAILURE() << title;
        return nullptr;
    }
    template <typename T>
    T* search(const char* name) {
        // Widgets on the Search page are found by object name.
        T* widget = filterPage<CFilter_misc>("Search")->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    void pickDay(const char* button, QDate day) {
        // The calendar dialog's answer is armed before the button that opens it is clicked.
        whenShown<CCalendarDlg>([day](CCalendarDlg* dialog) {
            dialog->calendar()->setSelectedDate(day);
            dialog->accept();
        });
        QTest::mouseClick(search<QPushButton>(button), Qt::LeftButton);
    }
    // In these tests the class boxes filter as soon as they are clicked, while date and size
    // conditions apply only when Filter is pressed.
    void pressFilter() { QTest::mouseClick(search<QPushButton>("FilterButton"), Qt::LeftButton); }
    void showPage(CDockPageBar* bar, const QString& title) {
        // If no page has that title, nothing changes.
        for (int p = 0; p < bar->pageCount(); ++p) {
            if (bar->pageTitle(p) == title) bar->setActivePage(p);
        }
    }

    // Program directory for the session, holding its _cfg folder.
    testing::TempDir program;
    // Root of the session's folder tree.
    testing::TempDir home;
    // Holds the pictures and both databases.
    testing::TempDir work;
    std::unique_ptr<AppSession> session;
    CSource_DB_Manager* dbPane = nullptr;
    // Timers made by whenShown, kept until the fixture ends.
    std::vector<std::unique_ptr<QTimer>> timers;
    // Texts of the message boxes shown during a test.
    std::vector<std::string> boxes;
    // Number of the last run whose loading finished; 0 before any.
    int finishedRun = 0;
};

using Labels = std::vector<std::string>;

TEST_F(FilterSessionTest, ClassDateAndSizeFiltersNarrowTheGridTogether) {
    // A is plain, so nothing is typed into the password box.
    const int32_t a = addAndOpen("A.db", "");  // plain: no password typed
    const int32_t b = addAndOpen("B.db", kPassword);
    ASSERT_EQ(session->document()->SourceMode(), kSourceDatabase);
    showPage(session->frame()->filterBar(), QStringLiteral("Class"));

    // Largest first, as a fresh program lists them; check the fixture's sizes.
    const Labels all = {"a3.bmp", "b1.bmp", "a2.bmp", "b2.bmp", "a1.bmp", "a4.bmp"};
    // The order is largest first. The asserts after it check that b1 lies above 20 KB and b2 and
    // a1 below, so a size condition at 20 separates them.
    ASSERT_EQ(grid(), all);
    item_record b1{}, b2{}, a1{};
    ASSERT_EQ(session->document()->engine()->engine_find_item(b, 1, &b1), 0);
    ASSERT_EQ(session->document()->engine()->engine_find_item(b, 2, &b2), 0);
    ASSERT_EQ(session->document()->engine()->engine_find_item(a, 1, &a1), 0);
    ASSERT_GT(b1.size, 20 * 1024);
    ASSERT_LT(b2.size, 20 * 1024);
    ASSERT_LT(a1.size, 20 * 1024);

    CFilterLabelPane* classes = filterPage<CFilter_Class>("Class");
    // A count is the number of databases holding the name; Shared is in both, hence [2].
    EXPECT_EQ(captions(classes), (Labels{"Shared [2]", "OnlyA [1]", "OnlyB [1]"}));
    // No albums were made.
    EXPECT_TRUE(filterPage<CFilter_album>("Album")->boxes().empty());

    clickBox(classes, QStringLiteral("Shared [2]"));
    // Shared members of either database, still in size order: a1, a2 and a3 from A, and b1 from B.
    EXPECT_EQ(grid(), (Labels{"a3.bmp", "b1.bmp", "a2.bmp", "a1.bmp"}));

    // From the 1st to the 7th of March 2009, both at 00:00.
    showPage(session->frame()->filterBar(), QStringLiteral("Search"));
    QTest::mouseClick(search<QRadioButton>("DateBetween"), Qt::LeftButton);
    pickDay("FromCal", QDate(2009, 3, 1));
    pickDay("ToCal", QDate(2009, 3, 7));
    pressFilter();
    // The date range over the Shared items leaves b1 (the 6th) and a1 (the 5th). a2, at noon on
    // the 7th, and a3, in 2012, drop out.
    EXPECT_EQ(grid(), (Labels{"b1.bmp", "a1.bmp"}));

    QTest::mouseClick(search<QRadioButton>("SizeMore"), Qt::LeftButton);
    QLineEdit* more = search<QLineEdit>("MoreSize");
    // Replaces whatever the field held with 20.
    more->selectAll();
    QTest::keyClicks(more, QStringLiteral("20"));
    pressFilter();
    // Of b1 and a1, only b1 is larger than 20 KB.
    EXPECT_EQ(grid(), (Labels{"b1.bmp"}));

    // Nothing ticked, no condition: everything again.
    clickBox(classes, QStringLiteral("Shared [2]"));
    // With the class unticked, the date range gives a1, a4, b1 and b2, and only b1 passes the size
    // condition.
    EXPECT_EQ(grid(), (Labels{"b1.bmp"})) << "the date and size still hold";
    QTest::mouseClick(search<QRadioButton>("SizeNone"), Qt::LeftButton);
    pressFilter();
    // Only the date now applies: b1, b2, a1 and a4, in size order.
    EXPECT_EQ(grid(), (Labels{"b1.bmp", "b2.bmp", "a1.bmp", "a4.bmp"}));
    QTest::mouseClick(search<QRadioButton>("DateNone"), Qt::LeftButton);
    pressFilter();
    EXPECT_EQ(grid(), all);

    // Closing the databases withdraws their names; a ticked name that goes
    // with its database no longer filters the others.
    clickBox(classes, QStringLiteral("OnlyB [1]"));
    // OnlyB holds b2 alone.
    EXPECT_EQ(grid(), (Labels{"b2.bmp"}));
    closeDb("B.db");
    // B's names leave with it: OnlyB goes away and Shared drops to [1].
    EXPECT_EQ(captions(classes), (Labels{"Shared [1]", "OnlyA [1]"}));
    // The ticked OnlyB left with B, so all of A shows rather than nothing.
    EXPECT_EQ(grid(), (Labels{"a3.bmp", "a2.bmp", "a1.bmp", "a4.bmp"}));
    closeDb("A.db");
    EXPECT_TRUE(captions(classes).empty());
    // With A closed too, there are no names and no items.
    EXPECT_TRUE(grid().empty());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(FilterSessionTest, SettingModeEditsTheClassesOfTheClickedItem) {
    addAndOpen("A.db", "");
    const int32_t b = addAndOpen("B.db", kPassword);
    ASSERT_EQ(grid(), (Labels{"a3.bmp", "b1.bmp", "a2.bmp", "b2.bmp", "a1.bmp", "a4.bmp"}));

    CThumbView* view = session->thumbView();
    // Row 1 is b1 in the largest-first order.
    const QPoint at = view->visualRect(view->gridModel()->index(1)).center();  // b1
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    // The date reads month/day/year with unpadded hour, minutes and seconds; b1 was dated 8:00 on
    // 6 March 2009.
    EXPECT_EQ(search<QLineEdit>("InfoDate")->text(), QStringLiteral("3/6/2009 8:0:0"));
    item_record b1{};
    ASSERT_EQ(session->document()->engine()->engine_find_item(b, 1, &b1), 0);
    // The size shows as thousands, a three-digit remainder and whole KB of 1024. For example,
    // 58854 bytes would read "58,854 = 57KB".
    EXPECT_EQ(search<QLineEdit>("InfoSize")->text(),
              QStringLiteral("%1,%2 = %3KB")
                  .arg(b1.size / 1000)
                  .arg(b1.size % 1000, 3, 10, QLatin1Char('0'))
                  .arg(b1.size / 1024));

    // Switches the pages to Setting mode; the same command switches back further down.
    session->frame()->runCommand(ID_EDIT_MODE);
    CFilterLabelPane* classes = filterPage<CFilter_Class>("Class");
    ASSERT_EQ(classes->mode(), kModeSetting);
    // Setting mode lists only the names of the clicked item's database, each with [1].
    EXPECT_EQ(captions(classes), (Labels{"Shared [1]", "OnlyB [1]"})) << "b1's database only";
    EXPECT_TRUE(box(classes, QStringLiteral("Shared [1]"))->isChecked());
    EXPECT_FALSE(box(classes, QStringLiteral("OnlyB [1]"))->isChecked());
    // Filtering is off in Setting mode.
    EXPECT_FALSE(search<QPushButton>("FilterButton")->isEnabled());

    // The first click joins OnlyB and the second leaves Shared; each click writes one change.
    clickBox(classes, QStringLiteral("OnlyB [1]"));
    clickBox(classes, QStringLiteral("Shared [1]"));
    ASSERT_EQ(session->document()->engine()->engine_find_item(b, 1, &b1), 0);
    // classes[0] keeps one bit per class position, so Shared is 1 and OnlyB is 2. After both
    // clicks, only 2 is left.
    EXPECT_EQ(b1.classes[0], 2u) << "in OnlyB (position 1), out of Shared (position 0)";
    int32_t count = 0;
    // Reads through the store under the engine's id b, so the change is seen as stored in the file
    // and not only as held by the engine.
    query_result* rows = store_query_range(b, 1, 1, 1, &count);
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(rows->items[0].classes[0], 2u) << "written to the file";
    store_free_result(rows);

    // Back in Filter mode the filter list and its boxes are as they were.
    session->frame()->runCommand(ID_EDIT_MODE);
    // Counts come from databases, not items, so Shared stays at [2] even though b1 left it.
    EXPECT_EQ(captions(classes), (Labels{"Shared [2]", "OnlyA [1]", "OnlyB [1]"}));
    EXPECT_TRUE(search<QPushButton>("FilterButton")->isEnabled());
    clickBox(classes, QStringLiteral("OnlyB [1]"));
    // b1 is now in OnlyB beside b2.
    EXPECT_EQ(grid(), (Labels{"b1.bmp", "b2.bmp"}));
}

}  // namespace
}  // namespace lorvex
