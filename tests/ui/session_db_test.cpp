// The whole window with private databases, over the real stack: an empty
// settings profile, a program folder holding a copy of the program's own
// demonstration database, the "DB" page with its real password dialog and
// wizard, the engine, the document, the grid and the picture view. New
// databases are checked afterwards with the built lorvex-db.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>

#include "demo_pictures.h"
#include "shell/quillet_doc.h"
#include "store/store.h"
#include "support/temp_dir.h"
#include "ui/mainfrm.h"
#include "ui/session.h"
#include "ui/source_ui/control_id.h"
#include "ui/source_ui/source_db_manager.h"
#include "ui/source_ui/source_db_new_1.h"
#include "ui/source_ui/source_db_new_2.h"
#include "ui/source_ui/source_db_rekey.h"
#include "ui/ui_test_util.h"
#include "ui/utils/dockpagebar.h"
#include "ui/utils/msgbox.h"

namespace lorvex {
namespace {

namespace fs = std::filesystem;

using testing::waitFor;

// Reads the README at LORVEX_README and returns the first backtick-quoted run of 8 to 32
// characters that follows "password is ". It returns an empty string when nothing matches, which
// the tests assert against before they use the result.
std::string readmePassword() {
    std::ifstream in(LORVEX_README);
    std::stringstream text;
    text << in.rdbuf();
    std::smatch m;
    const std::string readme = text.str();
    if (!std::regex_search(readme, m, std::regex("password is `([^`]{8,32})`"))) return {};
    return m[1];
}

// Each test gets a fresh program folder holding _cfg and a copy of the demonstration database, a
// home folder used as the tree root, and a session shown with the "DB" page active. Message boxes
// and questions are recorded rather than shown, and every question is answered Yes.
class DbSessionTest : public ::testing::Test {
  protected:
    // The demonstration copy, the cleared settings group and the hooks all come before the session
    // is built. The session then lists the demo on its first run, and any box it raises while
    // starting is recorded.
    void SetUp() override {
        fs::create_directories(fs::path(program.path()) / "_cfg");
        fs::create_directories(fs::path(program.path()) / "_demo");
        demo = program.file("_demo/demo_1.db");
        fs::copy_file(LORVEX_DEMO_DB, demo);
        QSettings settings;
        // Removed here and again in TearDown, so no test sees the Misc_Info that another test or
        // run left behind.
        settings.remove(QStringLiteral("Misc_Info"));
        setMessageBoxHook([this](const QString& text) { boxes.push_back(text.toStdString()); });
        setQuestionHook([this](const QString& text) {
            questions.push_back(text.toStdString());
            return true;
        });

        AppSession::Options options;
        options.programDir = program.path();
        options.treeRoot = QString::fromStdString(home.path());
        options.vendorAddress = QStringLiteral("https://vendor.test");
        options.openUrl = [](const QUrl&) {};
        session = std::make_unique<AppSession>(std::move(options));
        session->frame()->resize(1000, 700);
        session->frame()->show();
        // Records the run number of each finished load, so that gridSettled can tell the current
        // load's end from an earlier one's.
        QObject::connect(session->thumbView(), &CThumbView::loadFinished,
                         [this](int run) { finishedRun = run; });
        // The user picks the "DB" tab.
        CDockPageBar* bar = session->frame()->sourceBar();
        // Every page titled "DB" is activated in turn; if no page has that title, the active page
        // stays as it was.
        for (int p = 0; p < bar->pageCount(); ++p) {
            if (bar->pageTitle(p) == QStringLiteral("DB")) bar->setActivePage(p);
        }
        pane = session->dbManager();
    }
    // The session goes first, so anything it shows while closing still reaches the recording hooks
    // before they are cleared.
    void TearDown() override {
        session.reset();
        setMessageBoxHook({});
        setQuestionHook({});
        QSettings().remove(QStringLiteral("Misc_Info"));
    }

    // Runs action on the modal dialog of type T once it is shown.
    template <typename T>
    void whenShown(std::function<void(T*)> action) {
        auto timer = std::make_unique<QTimer>();
        QTimer* raw = timer.get();
        raw->setInterval(10);
        QObject::connect(raw, &QTimer::timeout, [raw, action] {
            auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
            // The active modal widget may be another type or not yet visible; polling simply tries
            // again on the next tick.
            if (dialog == nullptr || !dialog->isVisible()) return;
            raw->stop();
            action(dialog);
        });
        raw->start();
        timers.push_back(std::move(timer));
    }
    // A failed ASSERT here returns only from click, not from the calling test.
    static void click(QWidget* parent, int id) {
        QPushButton* button = findControl<QPushButton>(parent, id);
        ASSERT_NE(button, nullptr) << id;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Queues the answer for the next password dialog and records the dialog's mode, so a test can
    // check which form of the dialog appeared.
    void typePassword(const std::string& password) {
        whenShown<CSource_DB_New_2>([password, this](CSource_DB_New_2* dialog) {
            QTest::keyClicks(findControl<QLineEdit>(dialog, CSource_DB_New_2::kIdEditor),
                             QString::fromStdString(password));
            passwordModes.push_back(dialog->mode());
            click(dialog, CSource_DB_New_2::kIdOk);
        });
    }
    // Group 0 holds open databases and group 1 closed ones, as the tests show: the demo sits in 1
    // until it is opened and moves to 0.
    QTreeWidgetItem* group(int index) const { return pane->list()->topLevelItem(index); }
    // The child's first column must equal the path exactly; without such a child the result is
    // nullptr, which clickNode asserts against.
    QTreeWidgetItem* node(int groupIndex, const std::string& path) const {
        QTreeWidgetItem* g = group(groupIndex);
        for (int k = 0; k < g->childCount(); ++k) {
            if (g->child(k)->text(0).toStdString() == path) return g->child(k);
        }
        return nullptr;
    }
    void clickNode(QTreeWidgetItem* item) {
        ASSERT_NE(item, nullptr);
        QTest::mouseClick(pane->list()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          pane->list()->visualItemRect(item).center());
    }
    // Settled means no load is running and the last finished run is the current one, so a stale
    // finish from an earlier run is not taken as the end.
    bool gridSettled() {
        return waitFor([this] {
            return !session->thumbView()->isLoading() &&
                   finishedRun == session->thumbView()->runNumber();
        });
    }
    int gridCount() const { return session->thumbView()->gridModel()->rowCount(); }

    testing::TempDir program;
    testing::TempDir home;
    std::string demo;
    std::unique_ptr<AppSession> session;
    CSource_DB_Manager* pane = nullptr;
    std::vector<std::unique_ptr<QTimer>> timers;
    std::vector<PasswordMode> passwordModes;
    std::vector<std::string> boxes;
    std::vector<std::string> questions;  // answered Yes
    int finishedRun = 0;
};

// Walks the demonstration database through open with the README password, the twelve-picture grid,
// a picture shown by double-click, and close.
TEST_F(DbSessionTest, DemonstrationDatabaseOpensIntoTheGridAndCloses) {
    const std::string password = readmePassword();
    ASSERT_FALSE(password.empty()) << "the README names the demonstration password";
    // First run: the demonstration database is listed, closed.
    ASSERT_NE(node(1, demo), nullptr);
    EXPECT_EQ(group(0)->childCount(), 0);
    EXPECT_EQ(gridCount(), 0);

    int32_t demoId = -1;
    // Scans ids 0 to 31; if the path appeared twice the last match would win, and the assert pins
    // the demo to id 0.
    for (int32_t id = 0; id < 32; ++id) {
        if (pane->pathOf(id) == demo) demoId = id;
    }
    ASSERT_EQ(demoId, 0);

    // The password answer is queued before the Open click, because that click blocks in the modal
    // password dialog.
    clickNode(node(1, demo));
    typePassword(password);
    click(pane, ID_DB_OPEN);
    // The streamed boxes[0] is evaluated only when the assert fails, that is when boxes has an
    // element.
    ASSERT_TRUE(boxes.empty()) << boxes[0];
    EXPECT_TRUE(store_is_open(demoId));
    EXPECT_EQ(passwordModes, std::vector<PasswordMode>{PasswordMode::kOpen});
    ASSERT_NE(node(0, demo), nullptr);
    EXPECT_EQ(pane->openCount(), 1);
    EXPECT_EQ(session->document()->SourceMode(), kSourceDatabase);

    // The grid shows the twelve pictures with their thumbnails.
    ASSERT_TRUE(gridSettled());
    ThumbGridModel* grid = session->thumbView()->gridModel();
    ASSERT_EQ(grid->rowCount(), 12);
    std::set<std::string> labels;
    // Each row must carry a thumbnail. The labels are compared as sets, so their order is not
    // checked, against the names from demo_picture_list.
    for (int p = 0; p < 12; ++p) {
        EXPECT_FALSE(grid->isBlank(p)) << p;
        labels.insert(grid->data(grid->index(p), Qt::DisplayRole).toString().toStdString());
    }
    std::set<std::string> expected;
    for (const tools::DemoPicture& picture : tools::demo_picture_list()) {
        expected.insert(picture.name);
    }
    EXPECT_EQ(labels, expected);

    // A double-click shows a picture from the database.
    CThumbView* view = session->thumbView();
    const QPoint at = view->visualRect(grid->index(0)).center();
    // The single click selects the first cell before the double-click opens it.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(session->workspace()->pictureShown());
    CQuilletView* picture = session->pictureView();
    // Each poll repaints the viewport, so a frame is drawn and lastFrame can become non-null.
    ASSERT_TRUE(waitFor([picture] {
        picture->viewport()->repaint();
        return !picture->lastFrame().isNull() && !picture->scrollableSize().isEmpty();
    }));
    EXPECT_TRUE(boxes.empty());

    // Close: the grid comes back empty and the database is shut.
    clickNode(node(0, demo));
    click(pane, ID_DB_CLOSE);
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(store_is_open(demoId));
    EXPECT_EQ(pane->openCount(), 0);
    EXPECT_NE(node(1, demo), nullptr);
    EXPECT_FALSE(session->workspace()->pictureShown());
    ASSERT_TRUE(gridSettled());
    EXPECT_EQ(gridCount(), 0);
}

// The refusal names the database path in a fixed text; the demo stays in the closed group and the
// grid stays empty.
TEST_F(DbSessionTest, WrongPasswordIsRefusedWithThePathInTheMessage) {
    clickNode(node(1, demo));
    typePassword("not-the-password");
    click(pane, ID_DB_OPEN);
    EXPECT_EQ(boxes, std::vector<std::string>{"can not open db named " + demo +
                                              ",because of password error"});
    EXPECT_NE(node(1, demo), nullptr);
    EXPECT_EQ(gridCount(), 0);
}

// The wizard answer and the password answer are both queued before the Create click. The name
// "vault" comes out as vault.db, and the info check expects rijndael and twofish from the two
// clicked candidates.
TEST_F(DbSessionTest, CreateMakesAnEncipheredDatabaseThatLorvexDbVerifies) {
    const std::string path = home.file("vault.db");
    bool wizardShown = false;
    whenShown<CSource_DB_New_1>([&](CSource_DB_New_1* wizard) {
        wizardShown = true;
        findControl<QLineEdit>(wizard, CSource_DB_New_1::kIdName)
            ->setText(QString::fromStdString(home.file("vault")));
        click(wizard, CSource_DB_New_1::kIdFirstCandidate + 0);
        click(wizard, CSource_DB_New_1::kIdFirstCandidate + 2);
        click(wizard, CSource_DB_New_1::kIdNext);
    });
    typePassword("Copper-Kettle-42");
    click(pane, ID_DB_CREATE);
    ASSERT_TRUE(wizardShown);
    ASSERT_TRUE(boxes.empty()) << boxes[0];
    EXPECT_EQ(passwordModes, std::vector<PasswordMode>{PasswordMode::kCreate});
    // Three words and two digits are weak here: warned about, taken anyway.
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].rfind("Password strength: weak", 0), 0u) << questions[0];
    ASSERT_NE(node(1, path), nullptr);

    // Runs the built lorvex-db with the password in LORVEX_PASSWORD and waits up to 60 s. It
    // returns the exit code and the standard output.
    auto tool = [](const QStringList& args, const QString& password) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LORVEX_PASSWORD"), password);
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(LORVEX_DB_TOOL), args);
        process.waitForFinished(60000);
        return std::make_pair(process.exitCode(), process.readAllStandardOutput().toStdString());
    };
    const QString file = QString::fromStdString(path);
    auto [status, out] = tool({QStringLiteral("verify"), file}, QStringLiteral("Copper-Kettle-42"));
    EXPECT_EQ(status, 0) << out;
    std::tie(status, out) =
        tool({QStringLiteral("info"), file}, QStringLiteral("Copper-Kettle-42"));
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("ciphers:\trijndael, twofish\n"), std::string::npos) << out;

    // Listed closed, it opens like any other: an empty grid.
    clickNode(node(1, path));
    typePassword("Copper-Kettle-42");
    click(pane, ID_DB_OPEN);
    EXPECT_TRUE(boxes.empty());
    EXPECT_NE(node(0, path), nullptr);
    EXPECT_EQ(session->document()->SourceMode(), kSourceDatabase);
    ASSERT_TRUE(gridSettled());
    EXPECT_EQ(gridCount(), 0);
}

// Change Password... from the list's context menu, through the real dialogs:
// the ciphers (kept), the password, the new one twice; the database then
// opens with the new password only, its twelve pictures whole.
TEST_F(DbSessionTest, ChangePasswordFromTheContextMenuOfAClosedDatabase) {
    const std::string password = readmePassword();
    const std::string fresh = "Moss-Tundra-Violin-81";
    std::vector<std::string> titles;
    // Answers each modal dialog by its title, in turn.
    auto timer = std::make_unique<QTimer>();
    timer->setInterval(10);
    // One timer answers every modal dialog by its type. A dialog marked "answered" whose title was
    // the last one recorded is skipped, so it is not answered again on later ticks while it
    // closes. A new dialog lacks the property, so it is answered.
    QObject::connect(timer.get(), &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        // The progress window of a slow change answers nothing.
        if (modal == nullptr || !modal->isVisible() || qobject_cast<QProgressDialog*>(modal))
            return;
        const QString title = modal->windowTitle();
        if (!titles.empty() && titles.back() == title.toStdString() &&
            modal->property("answered").toBool())
            return;
        modal->setProperty("answered", true);
        titles.push_back(title.toStdString());
        if (auto* rekey = qobject_cast<CSource_DB_Rekey*>(modal)) {
            EXPECT_TRUE(findControl<QCheckBox>(rekey, CSource_DB_Rekey::kIdKeep)->isChecked());
            click(rekey, CSource_DB_Rekey::kIdOk);
        } else if (auto* dialog = qobject_cast<CSource_DB_New_2*>(modal)) {
            // Only the "Enter Password" dialog gets the old password; both new-password dialogs
            // get the fresh one.
            const std::string typed = title == QStringLiteral("Enter Password") ? password : fresh;
            QTest::keyClicks(findControl<QLineEdit>(dialog, CSource_DB_New_2::kIdEditor),
                             QString::fromStdString(typed));
            click(dialog, CSource_DB_New_2::kIdOk);
        }
    });
    timer->start();
    // Queued before the event is sent, because handling the context menu event below does not
    // return until the menu and the dialogs it leads to are done. The 50 ms delay leaves the popup
    // time to become active.
    QTimer::singleShot(0, [] {
        // The context menu: its one entry.
        QTimer::singleShot(50, [] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            ASSERT_NE(menu, nullptr);
            ASSERT_EQ(menu->actions().value(0)->text(), QStringLiteral("Change &Password..."));
            menu->actions().value(0)->trigger();
            menu->close();
        });
    });
    QTreeWidgetItem* item = node(1, demo);
    ASSERT_NE(item, nullptr);
    const QPoint at = pane->list()->visualItemRect(item).center();
    // A synthetic right-click at the centre of the closed demo's row, with its global position
    // mapped from the viewport.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at,
                            pane->list()->viewport()->mapToGlobal(at));
    QApplication::sendEvent(pane->list()->viewport(), &event);
    timer->stop();
    EXPECT_EQ(titles, (std::vector<std::string>{"Change Password", "Enter Password",
                                                "Enter New Password", "Enter New Password Again"}));
    EXPECT_EQ(boxes,
              std::vector<std::string>{"the password of db named " + demo + " has been changed"});
    EXPECT_TRUE(questions.empty()) << "a strong new password draws no warning";
    ASSERT_NE(node(1, demo), nullptr);

    // The old password must now fail with the usual message, and the new one must open all twelve
    // pictures with thumbnails.
    boxes.clear();
    clickNode(node(1, demo));
    typePassword(password);
    click(pane, ID_DB_OPEN);
    EXPECT_EQ(boxes, std::vector<std::string>{"can not open db named " + demo +
                                              ",because of password error"});
    boxes.clear();
    clickNode(node(1, demo));
    typePassword(fresh);
    click(pane, ID_DB_OPEN);
    EXPECT_TRUE(boxes.empty());
    ASSERT_TRUE(gridSettled());
    ASSERT_EQ(gridCount(), 12);
    for (int p = 0; p < 12; ++p) EXPECT_FALSE(session->thumbView()->gridModel()->isBlank(p)) << p;
}

}  // namespace
}  // namespace lorvex
