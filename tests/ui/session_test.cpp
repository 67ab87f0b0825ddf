// The whole window over real folders: start-up state, a folder chosen in the
// tree listed and thumbnailed, the picture view opened and closed, zoom and
// edit commands' enable states, status panes, Help commands, and bad input
// (broken pictures, a folder removed or switched while loading, closing while
// the workers run).
#include "ui/session.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QTest>
#include <QWheelEvent>
#include <filesystem>
#include <fstream>

#include "shell/quillet_doc.h"
#include "support/temp_dir.h"
#include "ui/mainfrm.h"
#include "ui/source_ui/dirtreectrl.h"
#include "ui/ui_test_util.h"
#include "ui/utils/dockpagebar.h"
#include "ui/utils/msgbox.h"

namespace lorvex {
namespace {

namespace fs = std::filesystem;

using testing::waitFor;

// Drives the whole application window as an AppSession built over two temporary folders: one
// serves as the program folder and the other as the tree's home folder. SetUp creates every
// subfolder before the session exists, routes message-box texts and opened URLs into vectors, and
// registers a ViewSwitchRecorder on the session's hub. It also keeps the run number of the latest
// loadFinished signal. choose() selects a folder in the tree and waits until that kept number
// equals the grid's current run number. Tests then write pictures with savePicture and check the
// grid model, status panes, command states and broadcasts.
void savePicture(const std::string& path, int w, int h, QRgb colour, const char* format) {
    // RGB32 has no alpha, and one fill colour makes every pixel of the saved picture the same, so
    // a single sampled pixel identifies which file a cell or frame shows.
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    // ASSERT_TRUE in a void helper returns only from the helper, so the calling test goes on after
    // a failed save and fails later on its own checks.
    ASSERT_TRUE(image.save(QString::fromStdString(path), format)) << path;
}

// Keeps, in arrival order, the target of each view-switch broadcast; other codes, null records and
// records whose magic does not match are dropped.
class ViewSwitchRecorder : public MessageReceiver {
  public:
    std::vector<int32_t> targets;
    void OnMessage(uint32_t code, void* record) override {
        // The record is cast to ViewSwitchNote only after the code and a non-null pointer are
        // checked, and the magic is checked before target is read.
        if (code != MSG_VIEW_SWITCHED || record == nullptr) return;
        auto* note = static_cast<ViewSwitchNote*>(record);
        if (note->magic == kViewSwitchMagic) targets.push_back(note->target);
    }
};

class SessionTest : public ::testing::Test {
  protected:
    // Every folder is made before the session is built, and the receiver is registered before any
    // command runs, so the first view switch is already recorded.
    void SetUp() override {
        fs::create_directories(fs::path(program.path()) / "_cfg");
        // The tree reads the home folder once, so every folder a test uses
        // exists before the window is built.
        for (const char* name : {"pics", "many", "few", "gone", "locked", "big"}) {
            fs::create_directories(fs::path(home.path()) / name);
        }
        // Each message box's text is appended to boxes, so tests compare exact texts and counts;
        // TearDown clears the hook.
        setMessageBoxHook([this](const QString& text) { boxes.push_back(text.toStdString()); });
        AppSession::Options options;
        options.programDir = program.path();
        options.treeRoot = QString::fromStdString(home.path());
        // The Help test expects the update and support pages to be built under this address.
        options.vendorAddress = QStringLiteral("https://vendor.test");
        // Links are recorded here rather than sent to a browser;
        // HelpCommandsOpenTheManualAndVendorPages compares this list in call order.
        options.openUrl = [this](const QUrl& url) {
            opened.push_back(url.toString().toStdString());
        };
        session = std::make_unique<AppSession>(std::move(options));
        // The hub returns 0 when registration succeeds; a failure stops the test before any window
        // work.
        ASSERT_EQ(session->hub()->Register(&switches), 0);
        // A fixed window size keeps the grid cells and the picture client area the same from run
        // to run.
        session->frame()->resize(1000, 700);
        session->frame()->show();
        // Each load reports its run number; an earlier run that finishes late only overwrites
        // finishedRun with a number that no longer matches runNumber(), so choose() keeps waiting.
        QObject::connect(session->thumbView(), &CThumbView::loadFinished,
                         [this](int run) { finishedRun = run; });
    }
    // switches is declared after session and is therefore destroyed before it; unregistering and
    // then resetting here keeps the hub from holding a dead receiver. The check covers a test that
    // has already reset the session.
    void TearDown() override {
        if (session) (void)session->hub()->Unregister(&switches);
        session.reset();
        setMessageBoxHook({});
    }

    // Full path of a file or folder below the home folder, e.g. "pics/a.png".
    std::string folder(const std::string& name) const { return home.file(name); }
    // Selects a folder below the home folder in the tree and waits for the
    // grid to be complete.
    bool choose(const std::string& name, bool wait = true) {
        // selectPath gives null when the path is not in the tree; choose() then reports false
        // without waiting.
        QTreeWidgetItem* node =
            session->dirTree()->selectPath(QString::fromStdString(folder(name)));
        if (node == nullptr) return false;
        // With wait false, the test acts while the load is still running.
        if (!wait) return true;
        // Done once the run that last finished is the one the grid is currently showing; choose()
        // returns whatever waitFor reports.
        return waitFor([this] { return finishedRun == session->thumbView()->runNumber(); });
    }
    // Text shown under the cell at row p of the grid model.
    QString label(int p) const {
        auto* model = session->thumbView()->gridModel();
        return model->data(model->index(p), Qt::DisplayRole).toString();
    }
    // Clicks the centre of row p's cell; with twice, the extra press followed by mouseDClick
    // completes the press, release, press and double-click order a real double click delivers.
    void clickItem(int p, bool twice = false) {
        CThumbView* view = session->thumbView();
        QPoint at = view->visualRect(view->gridModel()->index(p)).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        if (twice) {
            QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
            QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        }
    }
    // Reads the frame's command state, which the zoom test checks separately from the menu
    // action's own enabled flag.
    bool enabled(int id) { return session->frame()->commandState(id).enabled; }

    // Program folder: the session's programDir, where the Help test writes the manual.
    testing::TempDir program;
    // Root of the folder tree; every folder a test chooses lies directly below it.
    testing::TempDir home;
    std::unique_ptr<AppSession> session;
    ViewSwitchRecorder switches;
    std::vector<std::string> boxes;
    std::vector<std::string> opened;
    // 0 until the first load finishes.
    int finishedRun = 0;
};

// A fresh window shows the Dir and Class pages and an empty grid; the thumbnail view is active and
// no picture or zoom command is available.
TEST_F(SessionTest, StartsWithDirAndClassPagesAndAnEmptyGrid) {
    EXPECT_EQ(session->frame()->sourceBar()->pageTitle(session->frame()->sourceBar()->activePage()),
              QStringLiteral("Dir"));
    EXPECT_EQ(session->frame()->filterBar()->pageTitle(session->frame()->filterBar()->activePage()),
              QStringLiteral("Class"));
    EXPECT_EQ(session->thumbView()->gridModel()->rowCount(), 0);
    EXPECT_EQ(session->frame()->windowTitle(), QStringLiteral("Filter MODE - Lorvex"));
    EXPECT_EQ(session->frame()->activeView(), session->thumbView());
    EXPECT_FALSE(session->workspace()->pictureShown());
    EXPECT_EQ(session->workspace()->picture_client_rect().width(), 0);
    EXPECT_EQ(session->document()->SourceMode(), kSourceNone);
    EXPECT_FALSE(session->frame()->menuAction(ID_ZOOM_LOCK)->isEnabled());
    EXPECT_FALSE(session->frame()->menuAction(ID_ZOOM_MORE)->isEnabled());
}

// Four files are listed, including one with no extension and one that is not a picture; labels
// come out lower-cased.
TEST_F(SessionTest, ChosenFolderListsLabelsThenThumbnails) {
    savePicture(folder("pics/a.png"), 400, 300, qRgb(250, 0, 0), "PNG");
    savePicture(folder("pics/IMG_0001.JPG"), 300, 400, qRgb(0, 0, 250), "JPG");
    savePicture(folder("pics/photoJPG"), 50, 50, qRgb(0, 250, 0), "JPG");
    std::ofstream(folder("pics/broken.jpg")) << "not a picture";
    ASSERT_TRUE(choose("pics"));
    CThumbView* view = session->thumbView();
    ASSERT_EQ(view->gridModel()->rowCount(), 4);
    // Fresh list: by name, reverse.
    EXPECT_EQ(label(0), QStringLiteral("photojpg"));
    EXPECT_EQ(label(1), QStringLiteral("img_0001.jpg"));
    EXPECT_EQ(label(2), QStringLiteral("broken.jpg"));
    EXPECT_EQ(label(3), QStringLiteral("a.png"));
    // Row 3 is a.png, 400 by 300: wider than tall, so the probe at (50, 5) lies above the scaled
    // picture, (0, 0) at the cell's edge and (50, 50) inside it.
    const QImage& wide = view->gridModel()->cell(3);
    EXPECT_EQ(wide.pixel(50, 5), qRgb(100, 100, 100));
    EXPECT_EQ(wide.pixel(0, 0), qRgb(192, 192, 192));
    EXPECT_EQ(wide.pixel(50, 50), qRgb(250, 0, 0));
    const QImage& tall = view->gridModel()->cell(1);
    EXPECT_EQ(tall.pixel(6, 50), qRgb(100, 100, 100));  // left of the 74-wide picture at x 13
    EXPECT_NEAR(qBlue(tall.pixel(50, 50)), 250, 8);     // JPEG colours are approximate
    // broken.jpg, at row 2, stays blank, and a thumbnail that fails to decode raises no box.
    EXPECT_FALSE(view->gridModel()->isBlank(0));
    EXPECT_TRUE(view->gridModel()->isBlank(2));
    EXPECT_TRUE(boxes.empty());
}

// Pane 2 shows position/count, "1/1" for one picture; a folder with only a text file gives "0/0"
// and an empty name pane.
TEST_F(SessionTest, AFolderWithoutPicturesShowsNoPosition) {
    savePicture(folder("pics/a.png"), 40, 40, qRgb(1, 1, 1), "PNG");
    ASSERT_TRUE(choose("pics"));
    EXPECT_EQ(session->frame()->statusText(2), QStringLiteral("1/1"));
    std::ofstream(folder("few/notes.txt")) << "no pictures here";
    ASSERT_TRUE(choose("few"));
    EXPECT_EQ(session->thumbView()->gridModel()->rowCount(), 0);
    EXPECT_EQ(session->frame()->statusText(2), QStringLiteral("0/0"));
    EXPECT_EQ(session->frame()->statusText(3), QString());
}

// Forty 640 by 480 pictures keep the first load running long enough for a second folder to be
// chosen while it runs.
TEST_F(SessionTest, AnotherFolderChosenMidLoadRestartsCleanly) {
    for (int i = 0; i < 40; ++i) {
        savePicture(folder("many/m" + std::to_string(100 + i) + ".png"), 640, 480, qRgb(200, 0, 0),
                    "PNG");
    }
    for (int i = 0; i < 3; ++i)
        savePicture(folder("few/f" + std::to_string(i) + ".png"), 60, 60, qRgb(0, 0, 200), "PNG");
    ASSERT_TRUE(choose("many", false));
    // One thumbnail being drawn proves the first run had started before the switch.
    ASSERT_TRUE(waitFor([this] { return !session->thumbView()->gridModel()->isBlank(0); }));
    ASSERT_TRUE(choose("few"));
    // Lets any late results still queued from the first run arrive before the cells are checked.
    QApplication::processEvents();
    ASSERT_EQ(session->thumbView()->gridModel()->rowCount(), 3);
    for (int p = 0; p < 3; ++p) {
        // Every cell is the blue of "few"; a red cell would mean the first run wrote into the new
        // grid.
        EXPECT_EQ(session->thumbView()->gridModel()->cell(p).pixel(50, 50), qRgb(0, 0, 200)) << p;
    }
}

// Removing the folder during the load still lets the run finish; all 40 rows stay, and the last
// one, never read, stays blank.
TEST_F(SessionTest, FolderRemovedWhileItsThumbnailsLoad) {
    for (int i = 0; i < 40; ++i) {
        savePicture(folder("gone/g" + std::to_string(100 + i) + ".png"), 640, 480, qRgb(9, 9, 9),
                    "PNG");
    }
    ASSERT_TRUE(choose("gone", false));
    ASSERT_TRUE(waitFor([this] { return !session->thumbView()->gridModel()->isBlank(0); }));
    fs::remove_all(folder("gone"));
    ASSERT_TRUE(waitFor([this] { return finishedRun == session->thumbView()->runNumber(); }));
    EXPECT_EQ(session->thumbView()->gridModel()->rowCount(), 40);
    EXPECT_TRUE(session->thumbView()->gridModel()->isBlank(39));
}

// The grid is filled first, so an empty grid afterwards shows the unreadable folder cleared it.
TEST_F(SessionTest, UnreadableFolderShowsAnEmptyGrid) {
    savePicture(folder("pics/a.png"), 40, 40, qRgb(1, 1, 1), "PNG");
    ASSERT_TRUE(choose("pics"));
    ASSERT_EQ(session->thumbView()->gridModel()->rowCount(), 1);
    savePicture(folder("locked/b.png"), 40, 40, qRgb(1, 1, 1), "PNG");
    fs::permissions(folder("locked"), fs::perms::none);
    std::error_code error;
    // The error_code overload does not throw; on failure it yields the end iterator, so readable
    // is false exactly when listing fails.
    const bool readable =
        fs::directory_iterator(folder("locked"), error) != fs::directory_iterator();
    ASSERT_TRUE(choose("locked"));
    // Permissions are restored before any skip, so the temporary folder can still be removed.
    fs::permissions(folder("locked"), fs::perms::owner_all);
    // A user for whom permissions do not apply could still read the folder, which makes the check
    // meaningless.
    if (readable) GTEST_SKIP() << "permissions do not apply to this user";
    EXPECT_EQ(session->thumbView()->gridModel()->rowCount(), 0);
}

// Names list in reverse order, so row 0 is b.png, the 400 by 300 green picture.
TEST_F(SessionTest, DoubleClickOpensThePictureViewAndEnablesZoom) {
    savePicture(folder("pics/b.png"), 400, 300, qRgb(10, 200, 30), "PNG");
    savePicture(folder("pics/a.png"), 200, 100, qRgb(200, 10, 30), "PNG");
    ASSERT_TRUE(choose("pics"));
    EXPECT_TRUE(enabled(ID_SORT_NAME));
    clickItem(0, true);
    ASSERT_TRUE(session->workspace()->pictureShown());
    EXPECT_EQ(session->frame()->activeView(), session->pictureView());
    // Exactly one broadcast so far, to the picture view.
    EXPECT_EQ(switches.targets, std::vector<int32_t>{kTargetPicture});
    // Commands that must be usable at the first of two pictures; a command with a menu action must
    // have that action enabled too.
    for (int id : {ID_ZOOM_MORE, ID_ZOOM_LESS, ID_ZOOM_FULL, ID_ZOOM_FIT_IMAGE, ID_ZOOM_FIT_WIDTH,
                   ID_ZOOM_FIT_HEIGHT, ID_NEXT}) {
        EXPECT_TRUE(enabled(id)) << id;
        EXPECT_TRUE(session->frame()->menuAction(id) == nullptr ||
                    session->frame()->menuAction(id)->isEnabled())
            << id;
    }
    // At position 0 there is no previous picture, and the edit and lock commands stay off in this
    // view.
    for (int id : {ID_ZOOM_LOCK, ID_EDIT_DELETE, ID_EDIT_COPY_TO, ID_PREVIOUS, ID_EDIT_MODE}) {
        EXPECT_FALSE(enabled(id)) << id;
    }
    EXPECT_EQ(session->frame()->statusText(2), QStringLiteral("1/2"));
    EXPECT_EQ(session->frame()->statusText(3), QStringLiteral("b.png"));
    EXPECT_EQ(session->frame()->statusText(4), QStringLiteral("100.00%"));

    // The preloader decodes; the view draws the picture centred on grey.
    CQuilletView* view = session->pictureView();
    // The repaint inside the wait makes lastFrame() track the latest paint; the wait ends once the
    // decoded picture is 400 by 300 at 100%.
    ASSERT_TRUE(waitFor([view] {
        view->viewport()->repaint();
        return !view->lastFrame().isNull() && view->scrollableSize() == QSize(400, 300);
    }));
    const QSize client = view->viewport()->size();
    // Centred on grey: for a client 800 by 500, the probe is at (205, 105), 5 pixels inside the
    // picture's top-left corner.
    EXPECT_EQ(
        view->lastFrame().pixel((client.width() - 400) / 2 + 5, (client.height() - 300) / 2 + 5),
        qRgb(10, 200, 30));
    EXPECT_EQ(session->workspace()->picture_client_rect().width(), client.width());

    // From 100% one step up gives 150%.
    session->frame()->runCommand(ID_ZOOM_MORE);
    EXPECT_EQ(session->frame()->statusText(4), QStringLiteral("150.00%"));

    // Ctrl and the wheel zoom; with Shift as well they navigate.
    auto wheel = [view](int delta, Qt::KeyboardModifiers modifiers) {
        QPoint at(10, 10);
        QWheelEvent event(at, view->viewport()->mapToGlobal(at), QPoint(), QPoint(0, delta),
                          Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &event);
    };
    // A negative delta with Ctrl zooms in: 150% becomes 200%, the highest step, so Zoom More turns
    // off.
    wheel(-120, Qt::ControlModifier);
    EXPECT_FLOAT_EQ(session->document()->zoom(), 2.0f);
    EXPECT_FALSE(enabled(ID_ZOOM_MORE));
    wheel(-120, Qt::ControlModifier);  // guarded inside ZoomIn
    EXPECT_FLOAT_EQ(session->document()->zoom(), 2.0f);
    // Ctrl with Shift moves to the next picture instead, to position 1 of 2, the last, so Next
    // turns off and Previous turns on.
    wheel(-120, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(session->document()->CurrentPosition(), 1);
    EXPECT_EQ(session->frame()->statusText(2), QStringLiteral("2/2"));
    EXPECT_FALSE(enabled(ID_NEXT));
    EXPECT_TRUE(enabled(ID_PREVIOUS));
    QTest::keyClick(view, Qt::Key_Home);
    EXPECT_EQ(session->document()->CurrentPosition(), 0);
    QTest::keyClick(view, Qt::Key_End);
    EXPECT_EQ(session->document()->CurrentPosition(), 1);

    // A double click in the picture view returns to the grid and sends a second broadcast, to the
    // thumbnails.
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_FALSE(session->workspace()->pictureShown());
    EXPECT_EQ(session->frame()->activeView(), session->thumbView());
    EXPECT_EQ(switches.targets, (std::vector<int32_t>{kTargetPicture, kTargetThumbnails}));
    EXPECT_FALSE(enabled(ID_ZOOM_MORE));
}

// The only entry is a PNG that is not a picture; opening it gives one box and no repeat.
TEST_F(SessionTest, PictureThatFailsToDecodeShowsOneBox) {
    std::ofstream(folder("pics/bad.png")) << "broken";
    ASSERT_TRUE(choose("pics"));
    clickItem(0, true);
    ASSERT_TRUE(session->workspace()->pictureShown());
    ASSERT_TRUE(waitFor([this] { return !boxes.empty(); }));
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_FALSE(boxes[0].empty());
}

// A 57 by 30 picture fitted to a client 200 pixels wide is expected to draw 199 pixels wide.
TEST_F(SessionTest, FitWidthOfANarrowPictureDraws199PixelsWide) {
    savePicture(folder("pics/n.png"), 57, 30, qRgb(50, 60, 70), "PNG");
    ASSERT_TRUE(choose("pics"));
    clickItem(0, true);
    CQuilletView* view = session->pictureView();
    // A client area 200 pixels wide.
    session->frame()->resize(session->frame()->width() - view->viewport()->width() + 200,
                             session->frame()->height());
    QApplication::processEvents();
    ASSERT_EQ(view->viewport()->width(), 200);
    // Waits until the picture is decoded and drawn at its own size before zooming.
    ASSERT_TRUE(waitFor([view] {
        view->viewport()->repaint();
        return view->scrollableSize() == QSize(57, 30);
    }));
    session->frame()->runCommand(ID_ZOOM_FIT_WIDTH);
    view->viewport()->repaint();
    EXPECT_EQ(view->scrollableSize().width(), 199);
    const QImage& frame = view->lastFrame();
    int drawn = 0;
    // Counts picture-coloured pixels along the middle row of the last frame.
    for (int x = 0; x < frame.width(); ++x)
        drawn += frame.pixel(x, frame.height() / 2) == qRgb(50, 60, 70);
    EXPECT_EQ(drawn, 199);
}

// Outside a cell the menu has Sort and Filter; on a cell it lists seven item commands, each of
// them disabled here unless it opens a submenu.
TEST_F(SessionTest, ContextMenusOfTheGrid) {
    savePicture(folder("pics/a.png"), 40, 40, qRgb(1, 1, 1), "PNG");
    ASSERT_TRUE(choose("pics"));
    std::unique_ptr<QMenu> out(session->buildContextMenu(false));
    ASSERT_EQ(out->actions().size(), 2);
    EXPECT_EQ(out->actions()[0]->text(), QStringLiteral("&Sort"));
    EXPECT_EQ(out->actions()[1]->text(), QStringLiteral("&Filter"));
    EXPECT_TRUE(out->actions()[0]->menu()->actions()[0]->isEnabled());
    std::unique_ptr<QMenu> in(session->buildContextMenu(true));
    std::vector<std::string> texts;
    for (QAction* a : in->actions()) texts.push_back(a->text().toStdString());
    EXPECT_EQ(texts, (std::vector<std::string>{"&Add To Private DB", "Set &Star", "Clear Hit Freq",
                                               "Create &Class", "Create &Album", "&Delete File",
                                               "&Copy To"}));
    for (QAction* a : in->actions()) {
        if (!a->menu()) {
            EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
        }
    }
    // Sorting from the menu re-lists the folder.
    const int run = session->thumbView()->runNumber();
    out->actions()[0]->menu()->actions()[7]->trigger();  // "&Forward"
    EXPECT_GT(session->thumbView()->runNumber(), run);
}

TEST_F(SessionTest, HelpCommandsOpenTheManualAndVendorPages) {
    // With the manual in the program folder, Help Contents opens its local file URL; Update and
    // Support open the product and support pages, in that order.
    std::ofstream(program.file("quillet.pdf")) << "%PDF-1.4";  // as the build makes it
    session->frame()->runCommand(ID_HELP_CONTENTS);
    session->frame()->runCommand(ID_HELP_UPDATE);
    session->frame()->runCommand(ID_HELP_SUPPORT);
    EXPECT_EQ(opened, (std::vector<std::string>{
                          QUrl::fromLocalFile(QString::fromStdString(program.file("quillet.pdf")))
                              .toString()
                              .toStdString(),
                          "https://vendor.test/product.htm", "https://vendor.test/support.htm"}));
}

// Forty 800 by 600 pictures keep the thumbnail loader busy while the double click starts the
// picture preloader.
TEST_F(SessionTest, ClosingWhileLoaderAndPreloaderRun) {
    for (int i = 0; i < 40; ++i) {
        savePicture(folder("big/b" + std::to_string(100 + i) + ".png"), 800, 600, qRgb(3, 3, 3),
                    "PNG");
    }
    ASSERT_TRUE(choose("big", false));
    clickItem(0, true);
    EXPECT_TRUE(session->thumbView()->isLoading());
    session.reset();  // joins both workers before any widget goes
    QApplication::processEvents();
    // Destroying the session also clears the global hub.
    EXPECT_EQ(app_hub(), nullptr);
}

}  // namespace
}  // namespace lorvex
