// One running main window with everything behind it: the hub, the
// workspace, the document, the frame with its panes and the two views. The
// session is the windows side of the document (DocWindows), the host of both
// views and the owner of the application's commands (Help menu). It owns all of these; destroying
// it stops the thumbnail loader and the preloader before any widget, the document or the hub goes.
// UI thread only, except RepaintPicture and ReportDecodeFailure.
#pragma once

#include <QPointer>
#include <QString>
#include <QUrl>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "hub/message_hub.h"
#include "hub/messages.h"
#include "shell/commands.h"
#include "shell/doc_windows.h"
#include "shell/quillet_doc.h"
#include "shell/workspace.h"
#include "ui/item_commands.h"
#include "ui/lockwatcher.h"
#include "ui/quilletview.h"
#include "ui/thumbview.h"

class QMenu;
class QSocketNotifier;

namespace lorvex {

class CDirTreeCtrl;
class CMainFrame;
class CSource_DB_Manager;
struct CacheSlot;

class AppSession final : public DocWindows, public CQuilletView::Host, public CThumbView::Host {
  public:
    struct Options {
        std::string programDir;  // the program's folder: it decides the workspace layout
        QString treeRoot;        // root of the folder tree (the home folder)
        QString vendorAddress;   // web address of the vendor's pages, no trailing "/"
        // Opens a document or web page with the desktop's default handler.
        std::function<void(const QUrl&)> openUrl;
        // Opens the configuration databases in programDir's "_cfg".
        bool openConfigDatabases = true;
        // Where the screen lock and sleep are heard: empty, the desktop's
        // session and system buses; otherwise the address of one bus that
        // stands for both.
        QString lockBusAddress;
    };

    explicit AppSession(Options options);
    ~AppSession() override;
    AppSession(const AppSession&) = delete;
    AppSession& operator=(const AppSession&) = delete;

    // Stops the thumbnail loader and the preloader; nothing runs off the
    // UI thread afterwards. Safe to call twice.
    void stopWorkers();

    MessageHub* hub() { return &hub_; }
    Workspace* workspace() { return workspace_.get(); }
    CQuilletDoc* document() { return doc_.get(); }
    CMainFrame* frame() { return frame_; }
    CThumbView* thumbView() { return thumbView_; }
    CQuilletView* pictureView() { return pictureView_; }
    CDirTreeCtrl* dirTree() { return dirTree_; }
    ItemCommands* itemCommands() { return items_.get(); }
    // The "DB" page; also answers which databases are open.
    CSource_DB_Manager* dbManager() { return dbManager_; }

    // The grid's two popups: the item menu with a selection, the sort menu
    // without. The caller owns the menu.
    QMenu* buildContextMenu(bool hasSelection);

    // Closes every open database as the "DB" page's Close does and drops
    // every deciphered picture and thumbnail the windows keep, once a run of
    // adds, deletes or copies has finished its current entry. The screen
    // lock, sleep and the idle time call it.
    void lockDatabases(LockWatcher::Reason reason);
    LockWatcher* lockWatcher() { return lockWatcher_; }

    // DocWindows
    void ShowThumbnailView() override;
    void ShowPictureView() override;
    void RepaintThumbnails() override;
    void RepaintPicture() override;
    void StartThumbnailLoad() override;
    void SetStatusText(int pane, const std::string& text) override;
    void SetTitle(const std::string& title) override;
    void ReportDecodeFailure(const std::string& text) override;

    // CQuilletView::Host
    const QImage* acquireCurrent() override;
    void releaseCurrent() override;
    float zoom() const override;
    void setLastPictureSize(int width, int height) override;
    void setPictureClientRect(int width, int height) override;
    void zoomIn() override;
    void zoomOut() override;
    void showNext() override;
    void showPrevious() override;
    void showFirst() override;
    void showLast() override;
    void returnToThumbnails() override;

    // CThumbView::Host
    bool takeSnapshot(ThumbSnapshot* snapshot) override;
    ThumbResult makeThumbnail(const ThumbSnapshot& snapshot, int position, QImage* thumbnail,
                              QPoint* offset) override;
    void itemBecameCurrent(int position) override;
    void countHit(int position) override;
    void openPictureView() override;
    void selectionChanged() override;
    void showContextMenu(const QPoint& globalPos, bool hasSelection) override;
    void answerSelectionTags(selection_tags_query* query) override;

  private:
    void scanFolder(const std::string& path);
    void sendViewSwitched(int32_t target);
    void showAbout();
    void openManual();
    void openVendorPage(const char* page);
    static std::span<const CommandRow<AppSession>> commandRows();

    Options options_;
    CommandTable<AppSession> commands_;
    MessageHub hub_;
    MessageHub* previousHub_;
    std::unique_ptr<Workspace> workspace_;
    std::unique_ptr<CQuilletDoc> doc_;
    CMainFrame* frame_ = nullptr;  // owned; deleted in the destructor
    CThumbView* thumbView_ = nullptr;
    CQuilletView* pictureView_ = nullptr;
    CDirTreeCtrl* dirTree_ = nullptr;
    CSource_DB_Manager* dbManager_ = nullptr;
    std::unique_ptr<ItemCommands> items_;                        // a command target of the frame
    std::unique_ptr<ItemCommands::DatabaseList> openDatabases_;  // the DB page's answers
    LockWatcher* lockWatcher_ = nullptr;                         // owned by the frame
    bool lockPending_ = false;
    CacheSlot* drawnSlot_ = nullptr;
    bool workersStopped_ = false;

    // The preloader's hand-over to the UI thread, the way the grid's loader
    // hands over its cells: it raises pictureDirty_ or leaves failureText_,
    // then adds 1 to workerWake_ (an eventfd); the UI thread's notifier
    // reads the descriptor and collects both. The worker never posts a Qt
    // event or builds an object the UI thread reads, so every hand-over is
    // ordered by the descriptor and the mutex, which ThreadSanitizer sees.
    void wakeUiThread();
    void collectWorkerMail();
    std::atomic<bool> pictureDirty_{false};
    std::atomic<bool> failureBoxPending_{false};
    std::mutex failureMutex_;
    std::string failureText_;                    // guarded by failureMutex_; empty when none
    int workerWake_ = -1;                        // the eventfd; -1 when none could be made
    QSocketNotifier* workerNotifier_ = nullptr;  // owned by the frame
};

}  // namespace lorvex
