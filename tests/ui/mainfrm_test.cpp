// The main frame's chrome: menus with their texts and ids, toolbar order,
// accelerators, status panes, routing and the docking bars' page messages.
#include "ui/mainfrm.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabBar>
#include <QTest>
#include <QToolBar>
#include <set>

#include "hub/message_hub.h"
#include "hub/messages.h"
#include "ui/utils/dockpagebar.h"

namespace lorvex {
namespace {

// Registered on the hub in SetUp before the frame exists, so it sees the page notes the docking
// bars send while they are filled; it keeps only titles from MSG_PANEL_PAGE records whose magic
// matches, and ignores other codes and null records.
class PageRecorder : public MessageReceiver {
  public:
    // Titles in arrival order; the docking test compares the whole sequence, so a repeated or
    // extra note would fail it.
    std::vector<std::string> titles;
    void OnMessage(uint32_t code, void* record) override {
        // The record is cast only after the code is known to be MSG_PANEL_PAGE, and the magic
        // check then rejects a record of another shape.
        if (code != MSG_PANEL_PAGE || record == nullptr) return;
        auto* note = static_cast<PanelPageNote*>(record);
        if (note->magic == kPanelPageMagic) titles.emplace_back(note->title);
    }
};

// Claims the sort commands and records what it is asked to run.
class SortTarget : public CommandTarget {
  public:
    // Ids in the order run_command received them; tests compare the exact sequence, so one trigger
    // must run a command exactly once.
    std::vector<int> ran;
    bool handles_command(int id) const override {
        // An inclusive range, so every sort id numbered from ID_SORT_NAME up to ID_SORT_REVERSE is
        // claimed, forward and reverse included.
        return id >= ID_SORT_NAME && id <= ID_SORT_REVERSE;
    }
    // Every claimed id gets the same state; the tests expect each sort entry to come out enabled
    // with it.
    CommandState command_state(int) const override { return CommandState{true, false, false}; }
    void run_command(int id) override { ran.push_back(id); }
};

class MainFrameTest : public ::testing::Test {
  protected:
    // The hub is installed and the recorder registered before the frame is built, so notes sent
    // while the first pages are added reach the recorder; the sort target is then added and states
    // refreshed before any test inspects an action.
    void SetUp() override {
        set_app_hub(&hub);
        // ASSERT ends the setup on a nonzero result, so no test runs with an unregistered
        // recorder.
        ASSERT_EQ(hub.Register(&recorder), 0);
        frame = std::make_unique<CMainFrame>();
        // The source bar gets Dir and DB, the filter bar Class, Album and Search; the first page
        // added to each bar becomes its active page.
        frame->addSourcePage("Dir", new QWidget);
        frame->addSourcePage("DB", new QWidget);
        frame->addFilterPage("Class", new QWidget);
        frame->addFilterPage("Album", new QWidget);
        frame->addFilterPage("Search", new QWidget);
        frame->addCommandTarget(&sort);
        frame->refreshCommandStates();
    }
    // The reverse of SetUp: the frame goes first, while the hub and recorder it was built against
    // are still in place, then the recorder is removed and the global hub cleared.
    void TearDown() override {
        frame.reset();
        (void)hub.Unregister(&recorder);
        set_app_hub(nullptr);
    }
    // Texts and ids of a menu, separators as "-".
    static std::vector<std::pair<std::string, int>> entries(QMenu* menu) {
        std::vector<std::pair<std::string, int>> result;
        for (QAction* a : menu->actions()) {
            if (a->isSeparator()) {
                result.emplace_back("-", 0);
            } else {
                // A submenu entry records -1 in place of a command id, so the View menu's Sort
                // entry shows up as {"Sort", -1}.
                result.emplace_back(a->text().toStdString(), a->menu() ? -1 : a->data().toInt());
            }
        }
        return result;
    }
    // Matches the exact menu text, ampersand included, and returns nullptr when no title matches.
    QMenu* topMenu(const char* title) {
        for (QAction* a : frame->menuBar()->actions()) {
            if (a->text() == QLatin1String(title)) return a->menu();
        }
        return nullptr;
    }

    MessageHub hub;
    PageRecorder recorder;
    SortTarget sort;
    std::unique_ptr<CMainFrame> frame;
};

using Entries = std::vector<std::pair<std::string, int>>;

// The shortcut hints are part of each label, padded with spaces, so a change to spacing or wording
// fails here as well as a changed id.
TEST_F(MainFrameTest, MenusCarryTheirTextsAndIds) {
    std::vector<std::string> titles;
    for (QAction* a : frame->menuBar()->actions()) titles.push_back(a->text().toStdString());
    EXPECT_EQ(titles, (std::vector<std::string>{"&File", "&Edit", "&View", "Zoom", "&Help"}));
    EXPECT_EQ(entries(topMenu("&File")), (Entries{{"-", 0}, {"E&xit", 57665}}));
    EXPECT_EQ(entries(topMenu("&Edit")),
              (Entries{{"&Delete       DEL", 32784}, {"&Copy to      Alt + C", 32785}}));
    EXPECT_EQ(entries(topMenu("&View")), (Entries{{"&Toolbar", 59392},
                                                  {"&Status Bar", 59393},
                                                  {"F&ull Screen     F11", 32819},
                                                  {"-", 0},
                                                  {"Sort", -1},
                                                  {"-", 0},
                                                  {"S/F", 32802}}));
    // Index 4 counts Toolbar, Status Bar, Full Screen and a separator before it, so it is the Sort
    // submenu.
    QMenu* sortMenu = topMenu("&View")->actions()[4]->menu();
    EXPECT_EQ(entries(sortMenu), (Entries{{"By &Name", 32771},
                                          {"By &Size", 32773},
                                          {"By &Date", 32774},
                                          {"By S&tar", 32775},
                                          {"By &Hit Freq", 32772},
                                          {"By &Type", 32776},
                                          {"-", 0},
                                          {"&Forward", 32777},
                                          {"&Reverse", 32778}}));
    EXPECT_EQ(entries(topMenu("Zoom")), (Entries{{"More            NumPad +", 32789},
                                                 {"Less            NumPad -", 32788},
                                                 {"-", 0},
                                                 {"Full Size       NumPad /", 32790},
                                                 {"Fit Image       NumPad *", 32791},
                                                 {"Fit Width       Alt + RightArrow", 32792},
                                                 {"Fit Height      Alt + DownArrow", 32793},
                                                 {"-", 0},
                                                 {"Lock            Ctrl + NumPad /", 32794}}));
    EXPECT_EQ(entries(topMenu("&Help")), (Entries{{"Contents        F1", 32816},
                                                  {"-", 0},
                                                  {"Check For Update", 32817},
                                                  {"Support", 32818},
                                                  {"-", 0},
                                                  {"About Lorvex", 57664}}));
}

TEST_F(MainFrameTest, ContextSortMenuIsTheViewMenusSortMenu) {
    QMenu* viewSort = topMenu("&View")->actions()[4]->menu();
    // Built with no parent and owned here, so the test decides when the context menu is destroyed.
    std::unique_ptr<QMenu> grid(frame->buildSortMenu(QStringLiteral("&Sort"), nullptr));
    EXPECT_EQ(grid->title(), QStringLiteral("&Sort"));
    EXPECT_EQ(entries(grid.get()), entries(viewSort));
    // Its entries follow the enable states and route like the menu bar's.
    for (QAction* a : grid->actions()) {
        if (!a->isSeparator()) {
            EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
        }
    }
    // Index 1 is "By &Size"; triggering it must reach SortTarget just as the menu bar's entry
    // does.
    grid->actions()[1]->trigger();  // "By &Size"
    EXPECT_EQ(sort.ran, std::vector<int>{ID_SORT_SIZE});
    // A context menu that is gone leaves nothing behind for the next refresh.
    const size_t before = frame->actionsFor(ID_SORT_SIZE).size();
    grid.reset();
    EXPECT_EQ(frame->actionsFor(ID_SORT_SIZE).size(), before - 1);
    // A refresh after the menu is gone walks the registry without the destroyed action.
    frame->refreshCommandStates();
}

TEST_F(MainFrameTest, ToolbarButtonsAndSeparatorsInOrder) {
    std::vector<int> ids;
    for (QAction* a : frame->toolBar()->actions())
        ids.push_back(a->isSeparator() ? 0 : a->data().toInt());
    EXPECT_EQ(ids, (std::vector<int>{32786, 32787, 0, 32788, 32789, 32790, 32791, 32792, 32793,
                                     32794, 0, 32802, 0, 32784, 32785}));
    EXPECT_EQ(frame->toolBar()->iconSize(), QSize(16, 16));
    for (QAction* a : frame->toolBar()->actions()) {
        if (!a->isSeparator()) {
            EXPECT_FALSE(a->icon().isNull()) << a->text().toStdString();
        }
    }
}

TEST_F(MainFrameTest, CommandsWithoutHandlerAreDisabledEverywhere) {
    // No target in the fixture claims these ids, so each of their actions, in menu and toolbar
    // alike, stays disabled; sort ids are claimed by SortTarget and Exit is enabled with no target
    // at all.
    for (int id : {int(ID_ZOOM_LOCK), int(ID_EDIT_DELETE), int(ID_EDIT_COPY_TO)}) {
        for (QAction* a : frame->actionsFor(id)) EXPECT_FALSE(a->isEnabled()) << id;
    }
    EXPECT_FALSE(frame->menuAction(ID_ZOOM_LOCK)->isEnabled());
    EXPECT_FALSE(frame->toolbarAction(ID_ZOOM_LOCK)->isEnabled());
    EXPECT_TRUE(frame->menuAction(ID_SORT_NAME)->isEnabled());
    EXPECT_TRUE(frame->menuAction(ID_APP_EXIT)->isEnabled());
}

TEST_F(MainFrameTest, AcceleratorsAndMenuEntriesRouteToTheOwningTarget) {
    frame->menuAction(ID_SORT_SIZE)->trigger();
    // Nothing claims ID_ZOOM_LOCK, so this call adds nothing to sort.ran.
    frame->runCommand(ID_ZOOM_LOCK);  // disabled: nothing runs
    EXPECT_EQ(sort.ran, std::vector<int>{ID_SORT_SIZE});
    std::set<int> withShortcut;
    // The set counts each id once even when several of its actions carry a shortcut, so a size of
    // 9 means all nine ids have at least one.
    for (int id : {32784, 32785, 32789, 32788, 32790, 32791, 32792, 32793, 32816}) {
        for (QAction* a : frame->actionsFor(id)) {
            if (!a->shortcut().isEmpty()) withShortcut.insert(id);
        }
    }
    EXPECT_EQ(withShortcut.size(), 9u);
    // Returns the first non-empty shortcut among the id's actions, or an empty sequence when none
    // has one.
    auto shortcutOf = [this](int id) {
        for (QAction* a : frame->actionsFor(id)) {
            if (!a->shortcut().isEmpty()) return a->shortcut();
        }
        return QKeySequence();
    };
    // "NumPad +" is the keypad modifier combined with Key_Plus, not the main-keyboard plus.
    EXPECT_EQ(shortcutOf(ID_ZOOM_MORE), QKeySequence(Qt::KeypadModifier | Qt::Key_Plus));
    EXPECT_EQ(shortcutOf(ID_ZOOM_FIT_WIDTH), QKeySequence(Qt::AltModifier | Qt::Key_Right));
    EXPECT_EQ(shortcutOf(ID_EDIT_COPY_TO), QKeySequence(Qt::AltModifier | Qt::Key_C));
}

// Claims Copy To and Fit Width and records what it runs.
class CopyTarget : public CommandTarget {
  public:
    std::vector<int> ran;
    bool handles_command(int id) const override {
        return id == ID_EDIT_COPY_TO || id == ID_ZOOM_FIT_WIDTH;
    }
    CommandState command_state(int) const override { return CommandState{true, false, false}; }
    void run_command(int id) override { ran.push_back(id); }
};

TEST_F(MainFrameTest, AltAcceleratorsWinOverTheMnemonicsOfPaneButtons) {
    CopyTarget copy;
    frame->addCommandTarget(&copy);
    // A pane whose buttons answer Alt+C with their mnemonics.
    auto* pane = new QWidget;
    auto* close = new QPushButton(QStringLiteral("&Close"), pane);
    auto* create = new QPushButton(QStringLiteral("&Create"), pane);
    create->move(0, 30);
    int clicked = 0;
    QObject::connect(close, &QPushButton::clicked, [&clicked] { ++clicked; });
    QObject::connect(create, &QPushButton::clicked, [&clicked] { ++clicked; });
    frame->setCentralWidget(pane);
    frame->show();
    // The window must be active and a button focused for the key clicks to pass through shortcut
    // handling as they would for a user.
    QApplication::setActiveWindow(frame.get());
    close->setFocus();
    // Alt+C reaches the frame's accelerator for Copy To and Alt+Right its Fit Width, both claimed
    // by CopyTarget, and neither button is clicked.
    QTest::keyClick(close, Qt::Key_C, Qt::AltModifier);
    QTest::keyClick(create, Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(copy.ran, (std::vector<int>{ID_EDIT_COPY_TO, ID_ZOOM_FIT_WIDTH}));
    EXPECT_EQ(clicked, 0);
    // A key that is no accelerator still reaches the widget.
    QTest::keyClick(close, Qt::Key_Space);
    EXPECT_EQ(clicked, 1);
}

TEST_F(MainFrameTest, StatusBarHasFivePanesAndPrompts) {
    EXPECT_EQ(frame->statusText(0), QStringLiteral("Ready"));
    frame->setStatusText(2, QStringLiteral("3/7"));
    EXPECT_EQ(frame->statusText(2), QStringLiteral("3/7"));
    // An empty text on pane 0 brings back the "Ready" prompt instead of leaving the pane blank.
    frame->setStatusText(0, QString());
    EXPECT_EQ(frame->statusText(0), QStringLiteral("Ready"));
    EXPECT_EQ(frame->menuAction(ID_EDIT_DELETE)->statusTip(),
              QStringLiteral("delete select files or items"));
    EXPECT_EQ(frame->menuAction(ID_ZOOM_LESS)->statusTip(), QStringLiteral("Zoom Out"));
    EXPECT_EQ(frame->menuAction(ID_ZOOM_MORE)->statusTip(), QStringLiteral("Zoom In"));
    EXPECT_TRUE(frame->menuAction(ID_ZOOM_FULL)->statusTip().isEmpty());
    // Pane 3 must be wider than pane 2.
    EXPECT_GT(frame->findChild<QWidget*>("StatusPane3")->minimumWidth(),
              frame->findChild<QWidget*>("StatusPane2")->minimumWidth());
}

TEST_F(MainFrameTest, DockingBarsAnnounceTheirActivePages) {
    // The first page of each bar announced itself while the bar was filled.
    EXPECT_EQ(recorder.titles, (std::vector<std::string>{"Dir", "Class"}));
    EXPECT_EQ(frame->sourceBar()->activePage(), 0);
    EXPECT_EQ(frame->sourceBar()->windowTitle(), QStringLiteral("Dir"));
    EXPECT_EQ(frame->filterBar()->windowTitle(), QStringLiteral("Class"));
    EXPECT_EQ(frame->sourceBar()->objectName(), QStringLiteral("DockPageBar123"));
    EXPECT_EQ(frame->filterBar()->objectName(), QStringLiteral("DockPageBar1234"));
    // Each switch of the active page sends one note with the new title and updates the bar's
    // window title, so DB and Album follow the first two.
    frame->sourceBar()->setActivePage(1);
    frame->filterBar()->setActivePage(1);
    EXPECT_EQ(recorder.titles, (std::vector<std::string>{"Dir", "Class", "DB", "Album"}));
    EXPECT_EQ(frame->sourceBar()->windowTitle(), QStringLiteral("DB"));
}

TEST_F(MainFrameTest, ASavedWindowStateFindsTheBarsAgain) {
    frame->resize(1000, 700);
    frame->show();
    frame->addDockWidget(Qt::RightDockWidgetArea, frame->filterBar());
    // restoreState finds dock widgets by their object names, which is why a second frame with the
    // same bar names can take this state.
    const QByteArray state = frame->saveState();
    CMainFrame other;
    other.resize(1000, 700);
    other.show();
    // Without restored state the filter bar sits at the bottom; after restoring, it moves right
    // while the source bar stays left.
    EXPECT_EQ(other.dockWidgetArea(other.filterBar()), Qt::BottomDockWidgetArea);
    ASSERT_TRUE(other.restoreState(state));
    EXPECT_EQ(other.dockWidgetArea(other.filterBar()), Qt::RightDockWidgetArea);
    EXPECT_EQ(other.dockWidgetArea(other.sourceBar()), Qt::LeftDockWidgetArea);
}

TEST_F(MainFrameTest, EachBarShowsItsTabRowAboveThePage) {
    frame->resize(1000, 700);
    frame->show();
    QApplication::processEvents();
    for (CDockPageBar* bar : {frame->sourceBar(), frame->filterBar()}) {
        auto* tabs = bar->findChild<QTabBar*>();
        ASSERT_NE(tabs, nullptr);
        EXPECT_TRUE(tabs->isVisible());
        EXPECT_GT(tabs->height(), 0);
        // The page's top edge, mapped into the bar, lies below the tab row's top, so the tabs are
        // drawn above the page.
        EXPECT_GT(bar->page(0)->mapTo(bar, QPoint(0, 0)).y(), tabs->mapTo(bar, QPoint(0, 0)).y());
        EXPECT_GE(bar->height(), 100);
    }
}

TEST_F(MainFrameTest, CaptionFollowsTheDocumentTitle) {
    frame->setDocumentTitle(QStringLiteral("Setting MODE"));
    // The caption is the document title followed by " - Lorvex".
    EXPECT_EQ(frame->windowTitle(), QStringLiteral("Setting MODE - Lorvex"));
}

TEST_F(MainFrameTest, ToolbarAndStatusBarToggleFromTheViewMenu) {
    frame->show();
    frame->refreshCommandStates();
    // After show and a refresh the toolbar entry is checked; each runCommand hides its bar and
    // clears the matching check mark.
    EXPECT_TRUE(frame->menuAction(ID_VIEW_TOOLBAR)->isChecked());
    frame->runCommand(ID_VIEW_TOOLBAR);
    EXPECT_FALSE(frame->toolBar()->isVisible());
    EXPECT_FALSE(frame->menuAction(ID_VIEW_TOOLBAR)->isChecked());
    frame->runCommand(ID_VIEW_STATUS_BAR);
    EXPECT_FALSE(frame->statusBar()->isVisible());
    EXPECT_FALSE(frame->menuAction(ID_VIEW_STATUS_BAR)->isChecked());
}

}  // namespace
}  // namespace lorvex
