// The window as a desktop program: it comes back at the size and with the
// bars where the user left them (and starts plainly when the settings hold
// garbage), F11 and Escape, F1 opening the manual of either layout, and
// what the workspace could not do said in a message once the window shows.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDockWidget>
#include <QSettings>
#include <QTest>
#include <QToolBar>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "support/temp_dir.h"
#include "ui/mainfrm.h"
#include "ui/quilletview.h"
#include "ui/session.h"
#include "ui/source_ui/dirtreectrl.h"
#include "ui/thumbview.h"
#include "ui/ui_test_util.h"
#include "ui/utils/dockpagebar.h"
#include "ui/utils/msgbox.h"

namespace lorvex {
namespace {

namespace fs = std::filesystem;

using testing::waitFor;

// Each test builds the whole application over two temporary folders: one as the program folder,
// one as the home the folder tree is rooted at.
class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The program folder and a picture folder holding one 300x200 picture for openPicture.
        fs::create_directories(fs::path(program.path()) / "_cfg");
        fs::create_directories(fs::path(home.path()) / "pics");
        QImage picture(300, 200, QImage::Format_RGB32);
        picture.fill(qRgb(20, 120, 220));
        ASSERT_TRUE(picture.save(QString::fromStdString(home.file("pics/a.png"))));
        // Clears any window layout a previous test left in the settings, so a first start restores
        // nothing.
        QSettings().remove(QStringLiteral("Window"));
        // Message boxes are recorded instead of shown, so a test can check their text and count.
        setMessageBoxHook([this](const QString& text) { boxes.push_back(text.toStdString()); });
    }
    void TearDown() override {
        // The session goes first, so no box it raises while closing reaches a cleared hook.
        session.reset();
        setMessageBoxHook({});
        QSettings().remove(QStringLiteral("Window"));
    }

    // A new window over the program folder programDir, placed as the
    // settings say (or at the program's default size), and shown.
    void start(const std::string& programDir) {
        // Drops any earlier window before building a new one, so only one session exists at a
        // time.
        session.reset();
        AppSession::Options options;
        options.programDir = programDir;
        options.treeRoot = QString::fromStdString(home.path());
        // URLs the program would open are recorded instead of opened.
        options.openUrl = [this](const QUrl& url) {
            opened.push_back(url.toLocalFile().toStdString());
        };
        session = std::make_unique<AppSession>(std::move(options));
        restored = session->frame()->restoreLayout(QSettings());
        // restoreLayout reports whether a geometry was restored; without one the window takes the
        // default 1000x700.
        if (!restored) session->frame()->resize(1000, 700);
        session->frame()->show();
        QApplication::processEvents();
    }
    void start() { start(program.path()); }
    CMainFrame* frame() const { return session->frame(); }

    void openPicture() {
        int finished = 0;
        QObject::connect(session->thumbView(), &CThumbView::loadFinished,
                         [&finished](int run) { finished = run; });
        // Selecting the picture folder in the tree starts loading the grid.
        ASSERT_NE(session->dirTree()->selectPath(QString::fromStdString(home.file("pics"))),
                  nullptr);
        ASSERT_TRUE(waitFor([&] { return finished == session->thumbView()->runNumber(); }));
        CThumbView* grid = session->thumbView();
        const QPoint at = grid->visualRect(grid->gridModel()->index(0)).center();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        // Clicks and double-clicks the first item, which must bring up the picture.
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        ASSERT_TRUE(session->workspace()->pictureShown());
    }

    testing::TempDir program;
    testing::TempDir home;
    std::unique_ptr<AppSession> session;
    std::vector<std::string> boxes;
    std::vector<std::string> opened;
    bool restored = false;
};

TEST_F(WindowTest, SizeBarsAndToolbarComeBackAsTheUserLeftThem) {
    start();
    EXPECT_FALSE(restored) << "a first start has nothing to restore";
    EXPECT_EQ(frame()->size(), QSize(1000, 700));
    frame()->resize(820, 610);
    frame()->addDockWidget(Qt::RightDockWidgetArea, frame()->filterBar());
    // Toggles the toolbar, which starts visible, to hidden.
    frame()->runCommand(ID_VIEW_TOOLBAR);  // hidden
    QApplication::processEvents();
    {
        QSettings settings;
        // The settings object is closed at the end of this block, so the layout is written before
        // the next start reads it.
        frame()->saveLayout(&settings);
    }

    // A second start over the saved layout.
    start();
    EXPECT_TRUE(restored);
    EXPECT_EQ(frame()->size(), QSize(820, 610));
    EXPECT_EQ(frame()->dockWidgetArea(frame()->filterBar()), Qt::RightDockWidgetArea);
    // The source bar was not moved, so it keeps its default left area.
    EXPECT_EQ(frame()->dockWidgetArea(frame()->sourceBar()), Qt::LeftDockWidgetArea);
    EXPECT_TRUE(frame()->toolBar()->isHidden());
    EXPECT_FALSE(frame()->menuAction(ID_VIEW_TOOLBAR)->isChecked());
}

TEST_F(WindowTest, GarbageInTheSettingsGivesTheDefaultWindow) {
    struct Case {
        QByteArray geometry;
        QByteArray state;
        bool geometryKept;
        const char* why;
    };
    // A real geometry of 640 x 480 to pair with broken states.
    start();
    frame()->resize(640, 480);
    QApplication::processEvents();
    // A real geometry saved at 640x480, to pair with broken states.
    const QByteArray good = frame()->saveGeometry();
    QByteArray truncated = good.left(good.size() / 2);
    QByteArray noise(4000, '\0');
    // 4000 bytes from a fixed formula, each truncated to char.
    for (int k = 0; k < noise.size(); ++k) noise[k] = static_cast<char>(k * 131 + 7);

    // Only a good geometry is kept; every case must leave the bars in their default places.
    const Case cases[] = {
        {QByteArray("garbage"), QByteArray("garbage"), false, "words instead of bytes"},
        {truncated, noise, false, "a geometry cut short"},
        {noise, frame()->saveState(1), false, "noise for a geometry"},
        {good, noise, true, "a good geometry, a broken bar state"},
        {good, frame()->saveState(7), true, "a bar state of another version"},
    };
    for (const Case& c : cases) {
        {
            QSettings settings;
            settings.setValue(QStringLiteral("Window/geometry"), c.geometry);
            settings.setValue(QStringLiteral("Window/state"), c.state);
        }
        start();
        // A broken state alone must not drop a good geometry, and a broken geometry falls back to
        // 1000x700.
        EXPECT_EQ(restored, c.geometryKept) << c.why;
        EXPECT_EQ(frame()->size(), c.geometryKept ? QSize(640, 480) : QSize(1000, 700)) << c.why;
        EXPECT_EQ(frame()->dockWidgetArea(frame()->sourceBar()), Qt::LeftDockWidgetArea) << c.why;
        EXPECT_EQ(frame()->dockWidgetArea(frame()->filterBar()), Qt::BottomDockWidgetArea) << c.why;
        EXPECT_FALSE(frame()->toolBar()->isHidden()) << c.why;
        // Broken settings are handled without any message box.
        EXPECT_TRUE(boxes.empty()) << c.why;
    }
}

TEST_F(WindowTest, F11TogglesFullScreenAndEscapeInTheGridLeavesIt) {
    start();
    QAction* item = frame()->menuAction(ID_VIEW_FULL_SCREEN);
    ASSERT_NE(item, nullptr);
    // The shortcut is shown in the menu text after the spaces.
    EXPECT_EQ(item->text(), QStringLiteral("F&ull Screen     F11"));
    // Keys go to the grid, so F11 works from a view and not only from the frame.
    session->thumbView()->setFocus();
    QTest::keyClick(session->thumbView(), Qt::Key_F11);
    EXPECT_TRUE(frame()->isFullScreen());
    EXPECT_TRUE(item->isChecked());
    QTest::keyClick(session->thumbView(), Qt::Key_F11);
    EXPECT_FALSE(frame()->isFullScreen());
    EXPECT_FALSE(item->isChecked());

    QTest::keyClick(session->thumbView(), Qt::Key_F11);
    ASSERT_TRUE(frame()->isFullScreen());
    QTest::keyClick(session->thumbView(), Qt::Key_Escape);
    EXPECT_FALSE(frame()->isFullScreen());
    EXPECT_FALSE(item->isChecked());
    // A second Escape with nothing to leave changes nothing.
    QTest::keyClick(session->thumbView(), Qt::Key_Escape);  // nothing left to leave
    EXPECT_FALSE(frame()->isFullScreen());
}

TEST_F(WindowTest, EscapeLeavesThePictureAndKeepsFullScreen) {
    start();
    openPicture();
    QTest::keyClick(session->pictureView(), Qt::Key_F11);
    ASSERT_TRUE(frame()->isFullScreen());
    // Escape leaves the picture first and returns the active view to the grid.
    QTest::keyClick(session->pictureView(), Qt::Key_Escape);
    EXPECT_FALSE(session->workspace()->pictureShown());
    EXPECT_EQ(frame()->activeView(), session->thumbView());
    EXPECT_TRUE(frame()->isFullScreen()) << "one Escape, one step back";
    // A second Escape in the grid then leaves full screen.
    QTest::keyClick(session->thumbView(), Qt::Key_Escape);
    EXPECT_FALSE(frame()->isFullScreen());
}

TEST_F(WindowTest, FullScreenIsNotWhatTheNextStartBeginsWith) {
    start();
    frame()->resize(700, 500);
    QApplication::processEvents();
    frame()->runCommand(ID_VIEW_FULL_SCREEN);
    ASSERT_TRUE(frame()->isFullScreen());
    {
        QSettings settings;
        // Saved while full screen.
        frame()->saveLayout(&settings);
    }
    start();
    EXPECT_TRUE(restored);
    // The window comes back at its size from before full screen, not full screen.
    EXPECT_FALSE(frame()->isFullScreen());
    EXPECT_EQ(frame()->size(), QSize(700, 500));
}

TEST_F(WindowTest, F1OpensTheManualOfTheLayoutOrSaysItIsMissing) {
    start();
    QTest::keyClick(frame(), Qt::Key_F1);
    EXPECT_TRUE(opened.empty());
    // With no manual in the program folder, F1 says so in one box naming the path and opens
    // nothing.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "The manual " + program.file("quillet.pdf") + " is missing.");

    std::ofstream(program.file("quillet.pdf")) << "%PDF-1.4";
    QTest::keyClick(frame(), Qt::Key_F1);
    // Once the file exists, F1 opens it without a new box.
    EXPECT_EQ(opened, std::vector<std::string>{program.file("quillet.pdf")});
    EXPECT_EQ(boxes.size(), 1u);

    // An installed program's manual lies in the shared data folder.
    testing::TempDir prefix;
    fs::create_directories(prefix.file("bin"));
    fs::create_directories(prefix.file("share/lorvex"));
    std::ofstream(prefix.file("share/lorvex/quillet.pdf")) << "%PDF-1.4";
    // A program folder named bin with a share/lorvex folder next to it is taken as an installed
    // layout.
    start(prefix.file("bin"));
    opened.clear();
    frame()->runCommand(ID_HELP_CONTENTS);
    ASSERT_EQ(opened.size(), 1u);
    // Canonical paths compare the same file however each path is spelt.
    EXPECT_EQ(fs::canonical(opened[0]), fs::canonical(prefix.file("share/lorvex/quillet.pdf")));
}

TEST_F(WindowTest, WhatTheWorkspaceCouldNotDoIsSaidOnceTheWindowShows) {
    // An installed program whose data folder would lie below a file.
    testing::TempDir prefix;
    fs::create_directories(prefix.file("bin"));
    std::ofstream(prefix.file("blocker")) << "a file";
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::string saved = old != nullptr ? old : "";
    ::setenv("XDG_DATA_HOME", prefix.file("blocker/data").c_str(), 1);
    start(prefix.file("bin"));
    // The variable is restored right after start, so later tests see the old value.
    if (old != nullptr) {
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
    // The message may come only once the window shows, so the test waits for it through the event
    // loop.
    ASSERT_TRUE(waitFor([this] { return !boxes.empty(); }));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("Lorvex could not create its data folder \"" +
                            prefix.file("blocker/data/Lorvex Soft/Lorvex") + "\": Not a directory"),
              std::string::npos)
        << boxes[0];
    // The failure is reported, not fatal: the window stays open.
    EXPECT_TRUE(frame()->isVisible()) << "the program runs on";
}

}  // namespace
}  // namespace lorvex
