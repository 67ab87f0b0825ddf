// The item commands through the whole window over the real stack: a new
// two-cipher database made with the "DB" page's wizard and opened with its
// password, a folder of generated pictures added from the grid's context
// menu, one rated, two put into a new class, one deleted (right after it
// was shown in the picture view), the rest copied out to a new folder with
// Alt+C. The copies must equal the originals byte for byte, and lorvex-db
// must find the database sound and list what the window did.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "engine/engine.h"
#include "shell/quillet_doc.h"
#include "store/store.h"
#include "support/temp_dir.h"
#include "ui/mainfrm.h"
#include "ui/misc/copyto.h"
#include "ui/session.h"
#include "ui/source_ui/control_id.h"
#include "ui/source_ui/dirtreectrl.h"
#include "ui/source_ui/source_db_manager.h"
#include "ui/source_ui/source_db_new_1.h"
#include "ui/source_ui/source_db_new_2.h"
#include "ui/supercombobox/supercombobox.h"
#include "ui/ui_test_util.h"
#include "ui/utils/dockpagebar.h"

namespace lorvex {
namespace {

namespace fs = std::filesystem;
using testing::BoxRecorder;
using testing::ModalScript;
using testing::waitFor;

// The same password is typed into the password dialog when the database is created and again when
// it is opened, and it is handed to lorvex-db through LORVEX_PASSWORD, so all three uses must
// agree for the final checks to pass.
constexpr char kPassword[] = "Copper-Kettle-42-Lantern-Quay";

// Reads the whole file in binary mode so the copies can be compared byte for byte; a file that
// cannot be opened reads as an empty string.
std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// lorvex-db with the password in its environment: exit status and output.
std::pair<int, std::string> lorvexDb(const QStringList& args) {
    QProcess process;
    // Copies the test process's environment and adds only the password, so the tool sees
    // everything else as the test does.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LORVEX_PASSWORD"), QString::fromLatin1(kPassword));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(LORVEX_DB_TOOL), args);
    // Waits at most 120000 ms; the exit code and output are read whether or not the tool finished
    // in that time.
    process.waitForFinished(120000);
    // Standard output comes first and standard error after it in one string, so the listing parser
    // below also sees any error lines, and a failed status check prints both.
    return {process.exitCode(), process.readAllStandardOutput().toStdString() +
                                    process.readAllStandardError().toStdString()};
}

// Answers the add, delete and copy progress dialogs: Start runs the job and Exit closes the
// dialog, with both buttons found by object name and pressed in that order.
void startThenExit(QWidget* dialog) {
    dialog->findChild<QPushButton*>(QStringLiteral("StartButton"))->click();
    dialog->findChild<QPushButton*>(QStringLiteral("ExitButton"))->click();
}

// Accepts through the meta-object system instead of clicking a button, so it works on dialogs
// whose OK button has no known object name.
void pressOk(QWidget* dialog) {
    QMetaObject::invokeMethod(dialog, "accept");
}

// Each test gets a fresh session built over its own program and home temporary directories. The
// two QSettings groups are cleared before the session starts and after it is destroyed, so
// remembered values from another run cannot change what the window shows.
class ItemSessionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(fs::path(program.path()) / "_cfg");
        fs::create_directories(fs::path(home.path()) / "pics");
        // Cleared before the session is constructed, so the session starts without values left by
        // an earlier run.
        QSettings().remove(QStringLiteral("Misc_Info"));
        QSettings().remove(QStringLiteral("Recent Dir"));
        AppSession::Options options;
        options.programDir = program.path();
        options.treeRoot = QString::fromStdString(home.path());
        // URL requests are swallowed, so nothing is opened outside the test.
        options.openUrl = [](const QUrl&) {};
        session = std::make_unique<AppSession>(std::move(options));
        session->frame()->resize(1000, 700);
        session->frame()->show();
        // The window is made active so that keyboard input reaches it; pressKeys makes it active
        // again before each key.
        QApplication::setActiveWindow(session->frame());
        // Stores the number of the last load that finished; gridSettled compares it with the
        // current run number, and it starts at 0.
        QObject::connect(session->thumbView(), &CThumbView::loadFinished,
                         [this](int run) { finishedRun = run; });
    }
    void TearDown() override {
        session.reset();
        QSettings().remove(QStringLiteral("Misc_Info"));
        QSettings().remove(QStringLiteral("Recent Dir"));
    }

    // Activates every page whose title matches exactly; a title that matches no page leaves the
    // active page unchanged.
    void showPage(const QString& title) {
        CDockPageBar* bar = session->frame()->sourceBar();
        for (int p = 0; p < bar->pageCount(); ++p) {
            if (bar->pageTitle(p) == title) bar->setActivePage(p);
        }
    }
    // Settled means no load is in progress and the last finished load is the current run; checking
    // isLoading alone could accept the state left by an earlier run.
    bool gridSettled() {
        return waitFor([this] {
            return !session->thumbView()->isLoading() &&
                   finishedRun == session->thumbView()->runNumber();
        });
    }
    CThumbView* grid() { return session->thumbView(); }
    int gridCount() { return grid()->gridModel()->rowCount(); }
    // The grid's display text, which the test treats as the picture's file name.
    std::string label(int p) {
        return grid()
            ->gridModel()
            ->data(grid()->gridModel()->index(p), Qt::DisplayRole)
            .toString()
            .toStdString();
    }
    // Linear search over the labels; it returns -1 when no item has that name, and clickItem then
    // fails its assertion.
    int positionOf(const std::string& name) {
        for (int p = 0; p < gridCount(); ++p) {
            if (label(p) == name) return p;
        }
        return -1;
    }
    // Clicks the centre of item p's rectangle in viewport coordinates, so the item must be laid
    // out inside the visible window.
    void clickItem(int p, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        ASSERT_GE(p, 0);
        QTest::mouseClick(grid()->viewport(), Qt::LeftButton, modifiers,
                          grid()->visualRect(grid()->gridModel()->index(p)).center());
    }
    // A key press in the window, as the user makes it with the grid focused.
    void pressKeys(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QApplication::setActiveWindow(session->frame());
        grid()->setFocus();
        QTest::keyClick(grid(), key, modifiers);
    }
    void doubleClickItem(int p) {
        // A plain click first selects the item, and then the double click at the same point acts
        // on it.
        const QPoint at = grid()->visualRect(grid()->gridModel()->index(p)).center();
        QTest::mouseClick(grid()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(grid()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    }
    // Opens the grid's context menu at item p as a right click does and
    // picks the entry reached through the texts of path.
    void chooseFromMenu(int p, const QStringList& path) {
        chooseFromMenu(grid()->viewport(),
                       grid()->visualRect(grid()->gridModel()->index(p)).center(), path);
    }
    // The same on any widget, at point at.
    void chooseFromMenu(QWidget* target, QPoint at, const QStringList& path) {
        // A context menu runs its own event loop inside sendEvent, so the choice is made from a 10
        // ms timer that polls for the active popup. chosen keeps the timer from acting twice and
        // is checked once sendEvent returns.
        bool chosen = false;
        QTimer timer;
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (menu == nullptr || chosen) return;
            for (int level = 0; level < path.size(); ++level) {
                QAction* found = nullptr;
                // When several actions share a text, the last one in the menu is the one picked.
                for (QAction* action : menu->actions()) {
                    if (action->text() == path[level]) found = action;
                }
                // A failed ASSERT inside the lambda only leaves the lambda; chosen then stays
                // false, and the EXPECT_TRUE below also reports the whole path.
                ASSERT_NE(found, nullptr) << path[level].toStdString();
                menu->setActiveAction(found);
                if (level + 1 < path.size()) {
                    ASSERT_NE(found->menu(), nullptr);
                    menu = found->menu();
                    // The submenu's actions are searched only after it is visible.
                    ASSERT_TRUE(waitFor([menu] { return menu->isVisible(); }));
                }
            }
            chosen = true;
            // Return triggers the active action of the innermost menu, which closes the popup and
            // lets sendEvent return.
            QTest::keyClick(menu, Qt::Key_Return);
        });
        timer.start();
        // at is in target's coordinates, and the global position is mapped from it, as a right
        // click would deliver it.
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
        QApplication::sendEvent(target, &event);
        EXPECT_TRUE(chosen) << path.join(QStringLiteral(" > ")).toStdString();
    }
    // The password dialog, answered when it shows.
    void typePasswordWhenAsked(std::vector<std::unique_ptr<ModalScript>>* scripts) {
        // The script lives in the caller's vector, so it is active only while that vector exists;
        // the field and the OK button are found by their control ids.
        scripts->push_back(std::make_unique<ModalScript>(std::vector<ModalScript::Step>{
            {QStringLiteral("Enter Password"), [](QWidget* dialog) {
                 QTest::keyClicks(findControl<QLineEdit>(dialog, CSource_DB_New_2::kIdEditor),
                                  QString::fromLatin1(kPassword));
                 QTest::mouseClick(findControl<QPushButton>(dialog, CSource_DB_New_2::kIdOk),
                                   Qt::LeftButton);
             }}}));
    }
    // Searches the children of top-level group number group for an exact text match and returns
    // nullptr when none matches, which clickPaneNode rejects.
    QTreeWidgetItem* paneNode(int group, const std::string& path) {
        QTreeWidgetItem* g = session->dbManager()->list()->topLevelItem(group);
        for (int k = 0; k < g->childCount(); ++k) {
            if (g->child(k)->text(0).toStdString() == path) return g->child(k);
        }
        return nullptr;
    }
    void clickPaneNode(QTreeWidgetItem* item) {
        ASSERT_NE(item, nullptr);
        QTreeWidget* list = session->dbManager()->list();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                          list->visualItemRect(item).center());
    }
    void pressPaneButton(int id) {
        QTest::mouseClick(findControl<QPushButton>(session->dbManager(), id), Qt::LeftButton);
    }

    testing::TempDir program;
    testing::TempDir home;
    std::unique_ptr<AppSession> session;
    BoxRecorder boxes;
    int finishedRun = 0;
};

TEST_F(ItemSessionTest, AddRateClassifyDeleteAndCopyOutThroughTheWindow) {
    // Pictures of several formats, and one file that only looks like one.
    const std::map<std::string, const char*> pictures = {
        {"beach.png", "PNG"}, {"city.jpg", "JPG"}, {"forest.bmp", "BMP"},
        {"lake.tif", "TIFF"}, {"moon.ppm", "PPM"},
    };
    // shade sets each picture's width and colour in the map's alphabetical order: beach.png (shade
    // 0) is 120x90 in qRgb(0,200,90), and moon.ppm (shade 4) is 160x90 in qRgb(160,80,90).
    int shade = 0;
    for (const auto& [name, format] : pictures) {
        ASSERT_TRUE(testing::savePicture(home.file("pics/" + name), 120 + 10 * shade, 90,
                                         qRgb(40 * shade, 200 - 30 * shade, 90), format));
        ++shade;
    }
    // This makes six files in the folder, which is why the grid shows 6 items but only five reach
    // the database.
    std::ofstream(home.file("pics/broken.jpg")) << "this is no picture";

    // A new database with two ciphers, made with the wizard and opened.
    const std::string database = home.file("trip.db");
    showPage(QStringLiteral("DB"));
    {
        std::vector<std::unique_ptr<ModalScript>> scripts;
        // The wizard gets the name without an extension, while the pane is later searched for the
        // path ending in trip.db. Clicking the first two candidate buttons chooses the two
        // ciphers.
        scripts.push_back(std::make_unique<ModalScript>(std::vector<ModalScript::Step>{
            {QStringLiteral("Create Database"), [this](QWidget* wizard) {
                 findControl<QLineEdit>(wizard, CSource_DB_New_1::kIdName)
                     ->setText(QString::fromStdString(home.file("trip")));
                 QTest::mouseClick(
                     findControl<QPushButton>(wizard, CSource_DB_New_1::kIdFirstCandidate + 0),
                     Qt::LeftButton);
                 QTest::mouseClick(
                     findControl<QPushButton>(wizard, CSource_DB_New_1::kIdFirstCandidate + 1),
                     Qt::LeftButton);
                 QTest::mouseClick(findControl<QPushButton>(wizard, CSource_DB_New_1::kIdNext),
                                   Qt::LeftButton);
             }}}));
        // Both scripts sit in one vector, so both are active while Create is pressed: the wizard
        // answers first and the password prompt second.
        typePasswordWhenAsked(&scripts);
        pressPaneButton(ID_DB_CREATE);
    }
    // Any message box here is a failure. The streamed text is evaluated only when the assertion
    // fails, so texts[0] is read only when a box exists.
    ASSERT_TRUE(boxes.texts.empty()) << boxes.texts[0];
    {
        std::vector<std::unique_ptr<ModalScript>> scripts;
        typePasswordWhenAsked(&scripts);
        // Group 1 is where the new database is looked for before it is opened.
        clickPaneNode(paneNode(1, database));
        pressPaneButton(ID_DB_OPEN);
    }
    ASSERT_TRUE(boxes.texts.empty()) << boxes.texts[0];
    ASSERT_EQ(session->dbManager()->openCount(), 1);

    // The folder in the grid; everything selected and added to the database.
    showPage(QStringLiteral("Dir"));
    // selectPath returns nullptr when the path is not in the tree.
    ASSERT_NE(session->dirTree()->selectPath(QString::fromStdString(home.file("pics"))), nullptr);
    ASSERT_TRUE(gridSettled());
    ASSERT_EQ(session->document()->SourceMode(), kSourceFolder);
    ASSERT_EQ(gridCount(), 6);
    // The first click gives the grid focus and a current item, so that Ctrl+A then selects all six
    // items.
    clickItem(0);
    QTest::keyClick(grid(), Qt::Key_A, Qt::ControlModifier);
    ASSERT_EQ(grid()->selectedPositions().size(), 6u);
    {
        ModalScript script({{QStringLiteral("Add to priv Database"), startThenExit}});
        // The submenu entry is named by the database's full path.
        chooseFromMenu(0, {QStringLiteral("&Add To Private DB"), QString::fromStdString(database)});
    }
    ASSERT_EQ(boxes.texts.size(), 1u);
    // broken.jpg cannot be decoded, so 1 of the 6 files fails and the message text must match
    // exactly.
    EXPECT_EQ(boxes.texts[0],
              "1 of 6 pictures could not be added:\nbroken.jpg: picture cannot be decoded");
    boxes.texts.clear();
    // Adding does not switch the source, so the grid still shows the folder.
    EXPECT_EQ(session->document()->SourceMode(), kSourceFolder);

    // The database's items in the grid.
    showPage(QStringLiteral("DB"));
    ASSERT_TRUE(gridSettled());
    // Showing the DB page switches the source to the database, and the grid reloads with the five
    // decoded pictures.
    ASSERT_EQ(session->document()->SourceMode(), kSourceDatabase);
    ASSERT_EQ(gridCount(), 5);

    // Three stars for the lake; the beach and the city into a new class.
    clickItem(positionOf("lake.tif"));
    // Choosing "***" is expected to give three stars, which the listing checks later as star 3.
    chooseFromMenu(positionOf("lake.tif"), {QStringLiteral("Set &Star"), QStringLiteral("***")});
    // Each picture is selected alone and gets its own Create Class dialog with the same name. Once
    // Temp is deleted, the class table is expected to hold just one entry, so both pictures share
    // the single Holidays class.
    for (const char* name : {"beach.png", "city.jpg"}) {
        clickItem(positionOf(name));
        ModalScript script({{QStringLiteral("Class manger"), [](QWidget* dialog) {
                                 QTest::keyClicks(dialog->findChild<QLineEdit*>(),
                                                  QStringLiteral("Holidays"));
                                 pressOk(dialog);
                             }}});
        chooseFromMenu(positionOf(name), {QStringLiteral("Create &Class")});
    }

    // In Setting mode the "Class" page's menu creates a class for the moon
    // and deletes it again.
    session->frame()->toolbarAction(ID_EDIT_MODE)->trigger();
    ASSERT_EQ(session->document()->EditMode(), kEditSetting);
    clickItem(positionOf("moon.ppm"));
    // The Class page is found by its object name, and its menu is opened at point (20,20) inside
    // it.
    QWidget* classPage = session->frame()->findChild<QWidget*>(QStringLiteral("CFilter_Class"));
    ASSERT_NE(classPage, nullptr);
    {
        ModalScript script({{QStringLiteral("Class manger"), [](QWidget* dialog) {
                                 QTest::keyClicks(dialog->findChild<QLineEdit*>(),
                                                  QStringLiteral("Temp"));
                                 pressOk(dialog);
                             }}});
        chooseFromMenu(classPage, QPoint(20, 20), {QStringLiteral("&Create Class")});
    }
    // The Delete Class submenu lists classes by name, so Temp is removed again.
    chooseFromMenu(classPage, QPoint(20, 20),
                   {QStringLiteral("Delete Class"), QStringLiteral("Temp")});
    session->frame()->toolbarAction(ID_EDIT_MODE)->trigger();
    ASSERT_EQ(session->document()->EditMode(), kEditFilter);
    label_table classes{};
    int32_t slot = 0;
    // ItemAt returns 0 on success and accepts nullptr for the item; only the slot is needed to
    // read that database's class table.
    ASSERT_EQ(session->document()->ItemAt(0, &slot, nullptr), 0);
    ASSERT_EQ(session->document()->engine()->engine_label_table(slot, label_kind::klass, &classes),
              0);
    EXPECT_EQ(classes.used, 1);

    // The forest is looked at, then deleted with the Delete key.
    doubleClickItem(positionOf("forest.bmp"));
    ASSERT_TRUE(session->workspace()->pictureShown());
    CQuilletView* picture = session->pictureView();
    // The view is repainted until a frame exists and its scrollable size is non-empty, meaning the
    // picture was decoded and laid out.
    ASSERT_TRUE(waitFor([picture] {
        picture->viewport()->repaint();
        return !picture->lastFrame().isNull() && !picture->scrollableSize().isEmpty();
    }));
    // A double click in the picture view returns to the grid, and the grid's reload must settle
    // before positions are looked up again.
    QTest::mouseDClick(picture->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    ASSERT_FALSE(session->workspace()->pictureShown());
    ASSERT_TRUE(gridSettled());
    clickItem(positionOf("forest.bmp"));
    {
        ModalScript script({{QStringLiteral("Delete for database"), startThenExit}});
        // The Delete key opens the delete dialog, which the script runs through Start and Exit.
        pressKeys(Qt::Key_Delete);
    }
    ASSERT_TRUE(gridSettled());
    ASSERT_EQ(gridCount(), 4);
    EXPECT_EQ(positionOf("forest.bmp"), -1);
    // Another picture still shows.
    doubleClickItem(0);
    ASSERT_TRUE(waitFor([picture] {
        picture->viewport()->repaint();
        return !picture->lastFrame().isNull();
    }));
    QTest::mouseDClick(picture->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    ASSERT_TRUE(gridSettled());

    // The rest goes out to a new folder with Alt+C.
    const std::string out = home.file("export/trip");
    // The four remaining items are selected; the target folder out does not exist yet.
    clickItem(0);
    QTest::keyClick(grid(), Qt::Key_A, Qt::ControlModifier);
    {
        // Three dialogs come in this order: the target entry, the "Copy files" confirmation, and
        // the "Copy to " progress dialog, whose title is matched with its trailing space.
        ModalScript script({
            {QStringLiteral("Copy To"),
             [&out](QWidget* dialog) {
                 QTest::keyClicks(static_cast<CCopyToDlg*>(dialog)->targetBox()->lineEdit(),
                                  QString::fromStdString(out));
                 pressOk(dialog);
             }},
            {QStringLiteral("Copy files"), pressOk},
            {QStringLiteral("Copy to "), startThenExit},
        });
        pressKeys(Qt::Key_C, Qt::AltModifier);
    }
    EXPECT_TRUE(boxes.texts.empty()) << boxes.texts[0];
    std::map<std::string, std::string> copied;
    // directory_iterator throws when out was not created, so the test fails there.
    for (const auto& entry : fs::directory_iterator(out)) {
        copied[entry.path().filename().string()] = fileBytes(entry.path().string());
    }
    ASSERT_EQ(copied.size(), 4u);
    // Each copy is compared with its original in pics, so this checks both the names and the
    // contents.
    for (const auto& [name, bytes] : copied) {
        EXPECT_EQ(bytes, fileBytes(home.file("pics/" + name))) << name;
    }
    EXPECT_EQ(copied.count("forest.bmp"), 0u);

    // lorvex-db finds the database sound and lists what the window did.
    const QString file = QString::fromStdString(database);
    // verify checks the database as a whole, and list gives one tab-separated row per item.
    auto [status, output] = lorvexDb({QStringLiteral("verify"), file});
    EXPECT_EQ(status, 0) << output;
    std::tie(status, output) = lorvexDb({QStringLiteral("list"), file});
    ASSERT_EQ(status, 0) << output;
    // id, size, date, stars, hits, name, classes, albums
    std::map<std::string, std::vector<std::string>> listed;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream split(line);
        for (std::string field; std::getline(split, field, '\t');) fields.push_back(field);
        // Short rows are padded with empty strings, so a missing classes column reads as "", as
        // expected for moon.ppm and lake.tif; rows are keyed by the name in field 5.
        fields.resize(8);
        listed[fields[5]] = fields;
    }
    ASSERT_EQ(listed.size(), 4u) << output;
    db_engine* engine = session->document()->engine();
    // Each grid item's id, file size, stars and hits from the engine must match its row in the
    // tool's listing.
    for (int p = 0; p < gridCount(); ++p) {
        int32_t slot = 0, item = 0;
        ASSERT_EQ(session->document()->ItemAt(p, &slot, &item), 0);
        item_record record{};
        ASSERT_EQ(engine->engine_find_item(slot, item, &record), 0);
        const std::vector<std::string>& row = listed[label(p)];
        ASSERT_EQ(row[5], label(p));
        EXPECT_EQ(row[0], std::to_string(item)) << label(p);
        EXPECT_EQ(row[1], std::to_string(fs::file_size(home.file("pics/" + label(p)))));
        EXPECT_EQ(row[3], std::to_string(record.star)) << label(p);
        EXPECT_EQ(row[4], std::to_string(record.hits)) << label(p);
    }
    EXPECT_EQ(listed["lake.tif"][3], "3");
    EXPECT_EQ(listed["beach.png"][6], "Holidays");
    EXPECT_EQ(listed["city.jpg"][6], "Holidays");
    // moon.ppm had only the deleted Temp class, so its classes field is empty.
    EXPECT_EQ(listed["moon.ppm"][6], "");
    EXPECT_EQ(listed["lake.tif"][6], "");
    // info mentions Holidays but no longer Temp.
    std::tie(status, output) = lorvexDb({QStringLiteral("info"), file});
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("Holidays"), std::string::npos) << output;
    EXPECT_EQ(output.find("Temp"), std::string::npos) << output;
}

}  // namespace
}  // namespace lorvex
