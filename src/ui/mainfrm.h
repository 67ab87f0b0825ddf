// The program's single top-level window: toolbar, five-pane status bar, the
// two tabbed docking bars with the source and filter panes, and the main
// area in which either the thumbnail grid or the picture view is visible.
// Each command id goes to the first CommandTarget that owns it: the frame's
// own table (Exit, Toolbar, Status Bar, Full Screen), then the targets added
// in order. The frame keeps its geometry and the bars' layout in the
// settings between runs.
// The frame does not own the targets. UI thread.
#pragma once

#include <QAction>
#include <QByteArray>
#include <QMainWindow>
#include <QString>
#include <map>
#include <vector>

#include "shell/commands.h"

class QLabel;
class QSettings;
class QStackedWidget;
class QToolBar;

namespace lorvex {

class CDockPageBar;

class CMainFrame : public QMainWindow {
    Q_OBJECT
  public:
    static constexpr int kLeftBarId = 123;
    static constexpr int kBottomBarId = 1234;
    static constexpr int kStatusPaneCount = 5;
    static constexpr const char* kProductName = "Lorvex";

    explicit CMainFrame(QWidget* parent = nullptr);
    ~CMainFrame() override;

    // The docking bars' pages, added in order; the first page of each bar
    // becomes active while it is added (and announces itself).
    void addSourcePage(const QString& title, QWidget* page);
    void addFilterPage(const QString& title, QWidget* page);

    // The two views of the main area; the first is shown.
    void setViews(QWidget* thumbnails, QWidget* picture);
    // Shows one of the two views and hides the other.
    void showView(QWidget* view);
    QWidget* activeView() const;

    // Routing chain, asked in order. Targets must outlive the frame's use.
    void addCommandTarget(CommandTarget* target);
    // Runs a command through the chain, then refreshes every enable state.
    void runCommand(int id);
    // Asks every command's update function again and applies the answers
    // to its menu entries and toolbar buttons.
    void refreshCommandStates();
    CommandState commandState(int id) const;
    // Every action carrying id (menu entry, toolbar button, accelerator).
    std::vector<QAction*> actionsFor(int id) const;
    QAction* menuAction(int id) const;
    QAction* toolbarAction(int id) const;

    // Status bar: pane 0 is the prompt area ("Ready" when idle).
    void setStatusText(int pane, const QString& text);
    QString statusText(int pane) const;

    // Caption: "<document title> - Lorvex".
    void setDocumentTitle(const QString& title);

    // The window's geometry and the docking bars' and toolbar's places, in
    // the settings section "Window" ("geometry", "state"). restoreLayout is
    // false, and changes nothing, when there is no geometry or it cannot be
    // read; a readable geometry beside an unreadable state keeps the bars
    // where they start. Call it before the window is first shown.
    bool restoreLayout(const QSettings& settings);
    void saveLayout(QSettings* settings) const;

    // Full screen on or off (F11). saveLayout keeps the geometry from before
    // full screen, so the next start never begins full screen.
    void setFullScreen(bool on);

    CDockPageBar* sourceBar() const { return sourceBar_; }
    CDockPageBar* filterBar() const { return filterBar_; }
    QToolBar* toolBar() const { return toolBar_; }

    // Menu builders shared by the menu bar and the views' context menus.
    // Every entry they make carries its command id, is routed through the
    // chain and follows refreshCommandStates for as long as it exists.
    // The sort submenu ("Sort" in the View menu, "&Sort" in the grid's menu).
    QMenu* buildSortMenu(const QString& title, QWidget* parent);
    // Appends one command entry to menu.
    QAction* addMenuCommand(QMenu* menu, int id, const QString& text);

  protected:
    bool event(QEvent* event) override;
    // Takes the Alt accelerators of the window before any mnemonic of a
    // pane's buttons can claim them.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // Escape that no view took leaves full screen.
    void keyPressEvent(QKeyEvent* event) override;

  private:
    static std::span<const CommandRow<CMainFrame>> commandRows();

    // A new action for id, registered until it is destroyed; it takes the
    // command's current state.
    QAction* makeAction(int id, const QString& text, QObject* owner);
    void applyState(QAction* action, const CommandState& state);
    void buildToolBar();
    void buildStatusBar();
    void buildMenus();
    void buildAccelerators();

    std::multimap<int, QAction*> actions_;
    std::map<int, QAction*> menuActions_;
    std::map<int, QAction*> toolbarActions_;
    CommandTable<CMainFrame> commands_;
    std::vector<CommandTarget*> targets_;  // commands_ first
    QToolBar* toolBar_ = nullptr;
    CDockPageBar* sourceBar_ = nullptr;
    CDockPageBar* filterBar_ = nullptr;
    QStackedWidget* mainArea_ = nullptr;
    QLabel* panes_[kStatusPaneCount] = {};
    bool docksSized_ = false;
    QByteArray geometryBeforeFullScreen_;
};

}  // namespace lorvex
