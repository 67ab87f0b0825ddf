/*
 * Builds the main window: a toolbar, a row of status panes, a left and a bottom dock page bar, and
 * a stacked central area that shows either the thumbnails or the picture. Every menu, toolbar and
 * shortcut action is made through makeAction, which tags it with its command id and registers it
 * in actions_. A trigger goes to runCommand, which hands the id to the first target in targets_
 * that handles it. The frame's own rows come first, then targets added later in order. Enabled and
 * checked states are pulled again from that chain after each command, when a menu opens and when
 * the window becomes active. An application-wide event filter runs Alt accelerators ahead of
 * widget mnemonics, and the window layout is kept in QSettings.
 */
#include "ui/mainfrm.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolBar>

#include "ui/utils/dockpagebar.h"
#include "ui/utils/icons.h"

namespace lorvex {
namespace {

// One menu or toolbar entry; an id of 0 marks a separator, whose text is unused.
struct MenuEntry {
    int id;  // 0: separator
    const char* text;
};

// Texts of the menus, exactly as the user sees them.
constexpr MenuEntry kSortEntries[] = {
    {ID_SORT_NAME, "By &Name"},
    {ID_SORT_SIZE, "By &Size"},
    {ID_SORT_DATE, "By &Date"},
    {ID_SORT_STAR, "By S&tar"},
    {ID_SORT_HITS, "By &Hit Freq"},
    {ID_SORT_TYPE, "By &Type"},
    {0, nullptr},
    {ID_SORT_FORWARD, "&Forward"},
    {ID_SORT_REVERSE, "&Reverse"},
};

// The key names are part of the text; the keys themselves come from kAccelerators.
constexpr MenuEntry kZoomEntries[] = {
    {ID_ZOOM_MORE, "More            NumPad +"},
    {ID_ZOOM_LESS, "Less            NumPad -"},
    {0, nullptr},
    {ID_ZOOM_FULL, "Full Size       NumPad /"},
    {ID_ZOOM_FIT_IMAGE, "Fit Image       NumPad *"},
    {ID_ZOOM_FIT_WIDTH, "Fit Width       Alt + RightArrow"},
    {ID_ZOOM_FIT_HEIGHT, "Fit Height      Alt + DownArrow"},
    {0, nullptr},
    {ID_ZOOM_LOCK, "Lock            Ctrl + NumPad /"},
};

constexpr MenuEntry kHelpEntries[] = {
    {ID_HELP_CONTENTS, "Contents        F1"},
    {0, nullptr},
    {ID_HELP_UPDATE, "Check For Update"},
    {ID_HELP_SUPPORT, "Support"},
    {0, nullptr},
    {ID_APP_ABOUT, "About Lorvex"},
};

// Toolbar, left to right; 0 is a separator.
constexpr MenuEntry kToolbarEntries[] = {
    {ID_PREVIOUS, "Previous"},
    {ID_NEXT, "Next"},
    {0, nullptr},
    {ID_ZOOM_LESS, "Less"},
    {ID_ZOOM_MORE, "More"},
    {ID_ZOOM_FULL, "Full Size"},
    {ID_ZOOM_FIT_IMAGE, "Fit Image"},
    {ID_ZOOM_FIT_WIDTH, "Fit Width"},
    {ID_ZOOM_FIT_HEIGHT, "Fit Height"},
    {ID_ZOOM_LOCK, "Lock"},
    {0, nullptr},
    {ID_EDIT_MODE, "S/F"},
    {0, nullptr},
    {ID_EDIT_DELETE, "Delete"},
    {ID_EDIT_COPY_TO, "Copy To"},
};

// One key combination and the command it runs.
struct Accelerator {
    QKeyCombination keys;
    int id;
};

// Each becomes a window-wide shortcut action in buildAccelerators. Those with Alt are also caught
// earlier by the event filter.
const Accelerator kAccelerators[] = {
    {QKeyCombination(Qt::Key_Delete), ID_EDIT_DELETE},
    {QKeyCombination(Qt::AltModifier, Qt::Key_C), ID_EDIT_COPY_TO},
    {QKeyCombination(Qt::KeypadModifier, Qt::Key_Plus), ID_ZOOM_MORE},
    {QKeyCombination(Qt::KeypadModifier, Qt::Key_Minus), ID_ZOOM_LESS},
    {QKeyCombination(Qt::KeypadModifier, Qt::Key_Slash), ID_ZOOM_FULL},
    {QKeyCombination(Qt::KeypadModifier, Qt::Key_Asterisk), ID_ZOOM_FIT_IMAGE},
    {QKeyCombination(Qt::AltModifier, Qt::Key_Right), ID_ZOOM_FIT_WIDTH},
    {QKeyCombination(Qt::AltModifier, Qt::Key_Down), ID_ZOOM_FIT_HEIGHT},
    {QKeyCombination(Qt::Key_F1), ID_HELP_CONTENTS},
    {QKeyCombination(Qt::Key_F11), ID_VIEW_FULL_SCREEN},
};

// The command of an accelerator that carries Alt, or 0. Buttons of the
// panes answer Alt with their mnemonic ("&Close" and "&Create" of the DB
// page with Alt+C); the frame's accelerators are translated first, so that
// Alt+C is always Copy To. Edit fields never use these keys.
int altAcceleratorFor(QKeyCombination keys) {
    // Keys without Alt return 0 here, e.g. Delete, and reach their command through the normal
    // shortcut.
    if (!(keys.keyboardModifiers() & Qt::AltModifier)) return 0;
    for (const Accelerator& accel : kAccelerators) {
        if (accel.keys == keys) return accel.id;
    }
    return 0;
}

// Status-bar prompts for three commands; every other action gets an empty status tip.
QString promptOf(int id) {
    switch (id) {
        case ID_EDIT_DELETE:
            return QStringLiteral("delete select files or items");
        case ID_ZOOM_LESS:
            return QStringLiteral("Zoom Out");
        case ID_ZOOM_MORE:
            return QStringLiteral("Zoom In");
        default:
            return QString();
    }
}

// Where the window's layout is kept, and the version of the bars' state.
constexpr char kGeometryKey[] = "Window/geometry";
constexpr char kStateKey[] = "Window/state";
// Passed to saveState and restoreState; a saved state with another version is refused by
// restoreState.
constexpr int kLayoutVersion = 1;

// Pane widths in characters; pane 0 takes the rest of the bar.
constexpr int kPaneChars[CMainFrame::kStatusPaneCount] = {0, 1, 11, 42, 11};

}  // namespace

// commands_ goes into targets_ first, because makeAction asks the chain for each new action's
// state. It also makes the frame's own rows win over later targets.
CMainFrame::CMainFrame(QWidget* parent) : QMainWindow(parent), commands_(this, commandRows()) {
    targets_.push_back(&commands_);
    setObjectName(QStringLiteral("CMainFrame"));
    setDockNestingEnabled(true);
    buildToolBar();
    buildStatusBar();

    sourceBar_ = new CDockPageBar(kLeftBarId, QSize(200, 300), this);
    sourceBar_->setAllowedAreas(Qt::AllDockWidgetAreas);
    addDockWidget(Qt::LeftDockWidgetArea, sourceBar_);
    filterBar_ = new CDockPageBar(kBottomBarId, QSize(300, 250), this);
    filterBar_->setAllowedAreas(Qt::AllDockWidgetAreas);
    // Both bars may be moved to any dock area.
    addDockWidget(Qt::BottomDockWidgetArea, filterBar_);

    mainArea_ = new QStackedWidget(this);
    setCentralWidget(mainArea_);
    buildMenus();
    buildAccelerators();
    setDocumentTitle(QString());
    // Installed on the application, so the filter sees events of every object; eventFilter keeps
    // only keys in this window.
    qApp->installEventFilter(this);
}

CMainFrame::~CMainFrame() {
    // The actions go with the widgets after this object's members: they
    // must not reach the registry on their way out.
    for (const auto& [id, action] : actions_)
        disconnect(action, &QObject::destroyed, this, nullptr);
}

// The action's data holds its id, which buildMenus later reads back. Its initial state comes from
// the chain as it stands now.
QAction* CMainFrame::makeAction(int id, const QString& text, QObject* owner) {
    auto* action = new QAction(text, owner);
    action->setData(id);
    action->setStatusTip(promptOf(id));
    connect(action, &QAction::triggered, this, [this, id] { runCommand(id); });
    // Context menus come and go; their actions leave the registry with them.
    connect(action, &QObject::destroyed, this, [this, action] {
        // Erases only the entry holding this action; other actions with the same id stay
        // registered.
        for (auto it = actions_.begin(); it != actions_.end(); ++it) {
            if (it->second == action) {
                actions_.erase(it);
                return;
            }
        }
    });
    actions_.emplace(id, action);
    applyState(action, commandState(id));
    return action;
}

// The checked flag is only written for checkable commands.
void CMainFrame::applyState(QAction* action, const CommandState& state) {
    action->setEnabled(state.enabled);
    action->setCheckable(state.checkable);
    if (state.checkable) action->setChecked(state.checked);
}

void CMainFrame::buildToolBar() {
    toolBar_ = new QToolBar(QStringLiteral("Toolbar"), this);
    // saveState and restoreState identify the toolbar by this object name.
    toolBar_->setObjectName(QStringLiteral("ToolBar128"));
    toolBar_->setIconSize(QSize(16, 16));
    toolBar_->setMovable(true);
    toolBar_->setAllowedAreas(Qt::AllToolBarAreas);
    for (const MenuEntry& entry : kToolbarEntries) {
        if (entry.id == 0) {
            toolBar_->addSeparator();
            continue;
        }
        QAction* action = makeAction(entry.id, QString::fromLatin1(entry.text), toolBar_);
        action->setIcon(commandIcon(entry.id));
        action->setToolTip(QString::fromLatin1(entry.text));
        toolBar_->addAction(action);
        // One action per id is remembered; a later duplicate would replace the earlier one.
        toolbarActions_[entry.id] = action;
    }
    addToolBar(Qt::TopToolBarArea, toolBar_);
}

// Pane 0 stretches over the free width; the others are permanent panes on the right, sized from
// the average character width.
void CMainFrame::buildStatusBar() {
    QStatusBar* bar = statusBar();
    const int charWidth = bar->fontMetrics().averageCharWidth();
    for (int pane = 0; pane < kStatusPaneCount; ++pane) {
        auto* label = new QLabel(bar);
        label->setObjectName(QStringLiteral("StatusPane%1").arg(pane));
        panes_[pane] = label;
        if (pane == 0) {
            label->setText(QStringLiteral("Ready"));
            bar->addWidget(label, 1);
        } else {
            // E.g. with an average character width of 7 pixels, pane 2 (11 characters) is at least
            // 83 pixels wide.
            label->setMinimumWidth(charWidth * kPaneChars[pane] + 6);
            label->setFrameShape(QFrame::StyledPanel);
            bar->addPermanentWidget(label);
        }
    }
}

// The menu owns its actions, so they leave the registry when it is destroyed.
QMenu* CMainFrame::buildSortMenu(const QString& title, QWidget* parent) {
    auto* sort = new QMenu(title, parent);
    for (const MenuEntry& entry : kSortEntries) {
        if (entry.id == 0) {
            sort->addSeparator();
        } else {
            addMenuCommand(sort, entry.id, QString::fromLatin1(entry.text));
        }
    }
    return sort;
}

// The action is owned by the menu, which ties its lifetime to the menu's.
QAction* CMainFrame::addMenuCommand(QMenu* menu, int id, const QString& text) {
    QAction* action = makeAction(id, text, menu);
    menu->addAction(action);
    return action;
}

// menuActions_ keeps one menu-bar action per id, the last one added winning.
void CMainFrame::buildMenus() {
    QMenuBar* bar = menuBar();
    auto add = [&](QMenu* menu, int id, const char* text) {
        menuActions_[id] = addMenuCommand(menu, id, QString::fromLatin1(text));
    };
    auto addAll = [&](QMenu* menu, const auto& entries) {
        for (const MenuEntry& entry : entries) {
            if (entry.id == 0) {
                menu->addSeparator();
            } else {
                add(menu, entry.id, entry.text);
            }
        }
    };

    QMenu* file = bar->addMenu(QStringLiteral("&File"));
    file->addSeparator();
    add(file, ID_APP_EXIT, "E&xit");

    QMenu* edit = bar->addMenu(QStringLiteral("&Edit"));
    add(edit, ID_EDIT_DELETE, "&Delete       DEL");
    add(edit, ID_EDIT_COPY_TO, "&Copy to      Alt + C");

    QMenu* view = bar->addMenu(QStringLiteral("&View"));
    add(view, ID_VIEW_TOOLBAR, "&Toolbar");
    add(view, ID_VIEW_STATUS_BAR, "&Status Bar");
    add(view, ID_VIEW_FULL_SCREEN, "F&ull Screen     F11");
    view->addSeparator();
    QMenu* sort = buildSortMenu(QStringLiteral("Sort"), view);
    // The sort entries bypass add, so they are recorded here by the id kept in their data.
    for (QAction* action : sort->actions()) {
        if (!action->isSeparator()) menuActions_[action->data().toInt()] = action;
    }
    view->addMenu(sort);
    view->addSeparator();
    add(view, ID_EDIT_MODE, "S/F");

    addAll(bar->addMenu(QStringLiteral("Zoom")), kZoomEntries);
    addAll(bar->addMenu(QStringLiteral("&Help")), kHelpEntries);

    // findChildren searches recursively, so the Sort submenu under View also refreshes the states
    // when it opens.
    for (QMenu* menu : bar->findChildren<QMenu*>()) {
        connect(menu, &QMenu::aboutToShow, this, &CMainFrame::refreshCommandStates);
    }
}

void CMainFrame::buildAccelerators() {
    for (const Accelerator& accel : kAccelerators) {
        // Textless actions owned by the frame. WindowShortcut makes them fire from any widget in
        // this window.
        QAction* action = makeAction(accel.id, QString(), this);
        action->setShortcut(QKeySequence(accel.keys));
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
    }
}

void CMainFrame::addSourcePage(const QString& title, QWidget* page) {
    sourceBar_->addPage(title, pageIcon(title), page);
}

void CMainFrame::addFilterPage(const QString& title, QWidget* page) {
    filterBar_->addPage(title, pageIcon(title), page);
}

void CMainFrame::setViews(QWidget* thumbnails, QWidget* picture) {
    mainArea_->addWidget(thumbnails);
    mainArea_->addWidget(picture);
    // The thumbnails are in front at first.
    mainArea_->setCurrentWidget(thumbnails);
}

void CMainFrame::showView(QWidget* view) {
    mainArea_->setCurrentWidget(view);
    // Focus moves with the view, so keys go to the one now shown.
    view->setFocus();
}

QWidget* CMainFrame::activeView() const {
    return mainArea_->currentWidget();
}

void CMainFrame::addCommandTarget(CommandTarget* target) {
    // Appended after the frame's own table; an id handled by an earlier target never reaches this
    // one.
    targets_.push_back(target);
}

std::span<const CommandRow<CMainFrame>> CMainFrame::commandRows() {
    static constexpr auto always = [](const CMainFrame&) { return true; };
    // The toggles flip visibility through isHidden, so the checked state follows what the user
    // sees.
    static constexpr CommandRow<CMainFrame> kRows[] = {
        {.id = ID_APP_EXIT, .enabled = always, .run = [](CMainFrame& f, int) { f.close(); }},
        {.id = ID_VIEW_TOOLBAR,
         .enabled = always,
         .checked = [](const CMainFrame& f) { return !f.toolBar_->isHidden(); },
         .run = [](CMainFrame& f, int) { f.toolBar_->setVisible(f.toolBar_->isHidden()); }},
        {.id = ID_VIEW_STATUS_BAR,
         .enabled = always,
         .checked = [](const CMainFrame& f) { return !f.statusBar()->isHidden(); },
         .run = [](CMainFrame& f, int) { f.statusBar()->setVisible(f.statusBar()->isHidden()); }},
        {.id = ID_VIEW_FULL_SCREEN,
         .enabled = always,
         .checked = [](const CMainFrame& f) { return f.isFullScreen(); },
         .run = [](CMainFrame& f, int) { f.setFullScreen(!f.isFullScreen()); }},
    };
    return kRows;
}

void CMainFrame::runCommand(int id) {
    for (CommandTarget* target : targets_) {
        if (target->handles_command(id)) {
            // Only the first target that claims the id gets it.
            target->run_command(id);  // runs only when enabled
            break;
        }
    }
    // Refreshes all actions even when no target took the id.
    refreshCommandStates();
}

CommandState CMainFrame::commandState(int id) const {
    for (CommandTarget* target : targets_) {
        if (target->handles_command(id)) return target->command_state(id);
    }
    return CommandState{};  // no handler: shown disabled
}

// Actions with the same id sit next to each other in actions_, so the chain is asked once per id
// and the state is reused for the rest.
void CMainFrame::refreshCommandStates() {
    int lastId = -1;
    CommandState state;
    for (const auto& [id, action] : actions_) {
        if (id != lastId) {
            state = commandState(id);
            lastId = id;
        }
        applyState(action, state);
    }
}

// Every live action registered for the id, context-menu actions included.
std::vector<QAction*> CMainFrame::actionsFor(int id) const {
    std::vector<QAction*> result;
    auto [first, last] = actions_.equal_range(id);
    for (auto it = first; it != last; ++it) result.push_back(it->second);
    return result;
}

QAction* CMainFrame::menuAction(int id) const {
    auto it = menuActions_.find(id);
    return it == menuActions_.end() ? nullptr : it->second;
}

QAction* CMainFrame::toolbarAction(int id) const {
    auto it = toolbarActions_.find(id);
    return it == toolbarActions_.end() ? nullptr : it->second;
}

void CMainFrame::setStatusText(int pane, const QString& text) {
    // Panes outside the range are ignored; an empty text in pane 0 shows "Ready".
    if (pane < 0 || pane >= kStatusPaneCount) return;
    panes_[pane]->setText(pane == 0 && text.isEmpty() ? QStringLiteral("Ready") : text);
}

QString CMainFrame::statusText(int pane) const {
    return pane >= 0 && pane < kStatusPaneCount ? panes_[pane]->text() : QString();
}

void CMainFrame::setDocumentTitle(const QString& title) {
    // E.g. a title "Trip" gives "Trip - " followed by the product name; an empty title gives the
    // product name alone.
    setWindowTitle(title.isEmpty() ? QString::fromLatin1(kProductName)
                                   : title + QStringLiteral(" - ") + QLatin1String(kProductName));
}

// False means the caller is left with the default layout. docksSized_ is set only when the bar
// state also came back, so otherwise showEvent sizes the bars.
bool CMainFrame::restoreLayout(const QSettings& settings) {
    const QByteArray geometry = settings.value(QLatin1String(kGeometryKey)).toByteArray();
    if (geometry.isEmpty() || !restoreGeometry(geometry)) return false;
    // A damaged geometry can still read as one, giving a window smaller
    // than its own contents allow, which no user could have left behind.
    const QSize least = minimumSizeHint();
    if (width() < least.width() || height() < least.height()) {
        // Clears any maximised or full-screen state the rejected geometry may have brought back.
        setWindowState(Qt::WindowNoState);
        return false;
    }
    // The bars keep the sizes they were left at.
    if (restoreState(settings.value(QLatin1String(kStateKey)).toByteArray(), kLayoutVersion)) {
        docksSized_ = true;
    }
    return true;
}

void CMainFrame::saveLayout(QSettings* settings) const {
    // In full screen, the geometry taken just before entering it is saved instead of the
    // full-screen one.
    const bool full = isFullScreen() && !geometryBeforeFullScreen_.isEmpty();
    settings->setValue(QLatin1String(kGeometryKey),
                       full ? geometryBeforeFullScreen_ : saveGeometry());
    settings->setValue(QLatin1String(kStateKey), saveState(kLayoutVersion));
}

void CMainFrame::setFullScreen(bool on) {
    if (on == isFullScreen()) return;
    // Taken before the state changes, so saveLayout can store the normal window.
    if (on) geometryBeforeFullScreen_ = saveGeometry();
    // Maximised stays maximised underneath.
    setWindowState(on ? windowState() | Qt::WindowFullScreen
                      : windowState() & ~Qt::WindowFullScreen);
    refreshCommandStates();
}

void CMainFrame::keyPressEvent(QKeyEvent* event) {
    // Only a bare Escape, and only while full screen, leaves full screen; every other key goes to
    // QMainWindow.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && isFullScreen()) {
        setFullScreen(false);
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void CMainFrame::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Runs on the first show only, and not at all after restoreLayout brought the bars back.
    if (docksSized_) return;
    // The bars start at their default sizes: the left one as wide, the
    // bottom one as high as its default.
    docksSized_ = true;
    resizeDocks({sourceBar_}, {sourceBar_->sizeHint().width()}, Qt::Horizontal);
    resizeDocks({filterBar_}, {filterBar_->sizeHint().height()}, Qt::Vertical);
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
    // Every other event passes unfiltered.
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress) {
        return false;
    }
    auto* widget = qobject_cast<QWidget*>(watched);
    // Widgets of other top-level windows, such as dialogs, keep their keys.
    if (widget == nullptr || widget->window() != this) return false;
    const int id = altAcceleratorFor(static_cast<QKeyEvent*>(event)->keyCombination());
    if (id == 0) return false;
    // One key press yields both events: the accepted override stops any shortcut match, then the
    // key press below runs the command once.
    if (event->type() == QEvent::ShortcutOverride) {
        // No shortcut is matched; the key arrives as a key press instead.
        event->accept();
        return true;
    }
    runCommand(id);
    return true;
}

bool CMainFrame::event(QEvent* event) {
    // Toolbar buttons and accelerators have no menu to open first; keep
    // their states current whenever the window becomes active.
    if (event->type() == QEvent::WindowActivate) refreshCommandStates();
    return QMainWindow::event(event);
}

}  // namespace lorvex
