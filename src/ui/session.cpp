/*
 * Builds the main window and everything behind it in a fixed order, and tears it down in an order
 * that keeps every callback's target alive. While running, it serves as the document's window
 * side, as host of both views and as target of the Help commands. Worker threads reach the UI
 * thread only through RepaintPicture and ReportDecodeFailure. These set an atomic flag or a
 * mutex-guarded string and add to an eventfd; collectWorkerMail, run by a socket notifier or a
 * poll timer, drains both. Closing databases on lock waits until running item commands finish
 * their current entry.
 */
#include "ui/session.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <QApplication>
#include <QDBusConnection>
#include <QFileInfo>
#include <QMenu>
#include <QSocketNotifier>
#include <QTimer>

#include "browse/folder_scan.h"
#include "shell/picture_cache.h"
#include "ui/filter_ui/filter_labels.h"
#include "ui/filter_ui/filter_misc.h"
#include "ui/item_commands.h"
#include "ui/mainfrm.h"
#include "ui/misc/aboutdlg.h"
#include "ui/source_ui/dirtreectrl.h"
#include "ui/source_ui/source_db_manager.h"
#include "ui/thumbsource.h"
#include "ui/utils/entry_runs.h"
#include "ui/utils/msgbox.h"

namespace lorvex {
namespace {

// The database manager pane as the item commands ask about open databases.
class ManagerDatabases final : public ItemCommands::DatabaseList {
  public:
    // Forwards each question to the manager pane, which it does not own.
    explicit ManagerDatabases(const CSource_DB_Manager* manager) : manager_(manager) {}
    int32_t openCount() const override { return manager_->openCount(); }
    void openIds(int32_t* ids, int32_t length) const override { manager_->openIds(ids, length); }
    std::optional<std::string> pathOf(int32_t id) const override { return manager_->pathOf(id); }

  private:
    const CSource_DB_Manager* manager_;
};

// Without an eventfd (never on a usual Linux) the UI thread looks for the
// preloader's hand-over this often instead.
constexpr int kWorkerMailPollMs = 20;

}  // namespace

// The previous application hub is captured before this session's hub is installed, and everything
// created afterwards sees the new hub; the destructor restores the previous one last.
AppSession::AppSession(Options options)
    : options_(std::move(options)), commands_(this, commandRows()), previousHub_(app_hub()) {
    set_app_hub(&hub_);
    workspace_ = std::make_unique<Workspace>(options_.programDir);
    if (options_.openConfigDatabases) workspace_->OpenConfigDatabases();
    doc_ = std::make_unique<CQuilletDoc>(&hub_, workspace_.get());

    // The views become children of the frame, which deletes them with itself in the destructor.
    frame_ = new CMainFrame;
    thumbView_ = new CThumbView(this, &hub_);
    pictureView_ = new CQuilletView(this);
    frame_->setViews(thumbView_, pictureView_);

    dirTree_ =
        new CDirTreeCtrl(options_.treeRoot, [this](const std::string& path) { scanFolder(path); });
    frame_->addSourcePage(QStringLiteral("Dir"), dirTree_);
    dbManager_ = new CSource_DB_Manager(&hub_, workspace_->demo_database());
    frame_->addSourcePage(QStringLiteral("DB"), dbManager_);
    // The filter panes register after the grid, in page order.
    auto* classPane = new CFilter_Class(&hub_);
    auto* albumPane = new CFilter_album(&hub_);
    auto* miscPane = new CFilter_misc(&hub_);
    // The class and album panes build their menu entries through the frame, so those entries take
    // part in the frame's command routing and state refresh.
    const auto makeEntry = [this](QMenu* menu, int id, const QString& text) {
        return frame_->addMenuCommand(menu, id, text);
    };
    classPane->setCommandEntryMaker(makeEntry);
    albumPane->setCommandEntryMaker(makeEntry);
    frame_->addFilterPage(QStringLiteral("Class"), classPane);
    frame_->addFilterPage(QStringLiteral("Album"), albumPane);
    frame_->addFilterPage(QStringLiteral("Search"), miscPane);

    items_ =
        std::make_unique<ItemCommands>(doc_.get(), thumbView_, workspace_.get(), &hub_, frame_);
    // Lets the item commands ask the "DB" page which databases are open without depending on the
    // pane type.
    openDatabases_ = std::make_unique<ManagerDatabases>(dbManager_);
    items_->setDatabaseList(openDatabases_.get());

    // The routing chain: the grid's item commands, the document, then the
    // application.
    frame_->addCommandTarget(items_->commands());
    frame_->addCommandTarget(doc_->commands());
    frame_->addCommandTarget(&commands_);

    // The descriptor is non-blocking, so a write on a worker thread and the drain on the UI thread
    // never wait. If it cannot be made, a timer polls instead.
    workerWake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (workerWake_ >= 0) {
        // Parented to the frame, so the notifier is deleted with it, before the descriptor is
        // closed in the destructor.
        workerNotifier_ = new QSocketNotifier(workerWake_, QSocketNotifier::Read, frame_);
        QObject::connect(workerNotifier_, &QSocketNotifier::activated, frame_,
                         [this] { collectWorkerMail(); });
    } else {
        auto* poll = new QTimer(frame_);
        poll->callOnTimeout([this] { collectWorkerMail(); });
        poll->start(kWorkerMailPollMs);
    }
    // The document gets its window callbacks only after the views, panes and wake-up path exist.
    doc_->set_windows(this);
    frame_->refreshCommandStates();

    lockWatcher_ = new LockWatcher([this](LockWatcher::Reason why) { lockDatabases(why); }, frame_);
    if (options_.lockBusAddress.isEmpty()) {
        lockWatcher_->watch(QDBusConnection::sessionBus(), QDBusConnection::systemBus());
    } else {
        // The dedicated connection is named after the address so the destructor can drop it by the
        // same name.
        const QDBusConnection bus = QDBusConnection::connectToBus(
            options_.lockBusAddress, QStringLiteral("lorvex-lock ") + options_.lockBusAddress);
        lockWatcher_->watch(bus, bus);
    }
    lockWatcher_->setIdleTimeout(LockWatcher::idleTimeoutSetting());

    // What the workspace could not do is said once the window is up.
    if (!workspace_->problems().empty()) {
        QStringList sentences;
        for (const std::string& problem : workspace_->problems()) {
            sentences << QString::fromStdString(problem);
        }
        // A zero-delay timer shows the box once the event loop runs, that is, after the window is
        // up. The problems are joined by blank lines, so two problems A and B read "A", an empty
        // line, "B".
        QTimer::singleShot(
            0, frame_, [text = sentences.join(QStringLiteral("\n\n"))] { showMessageBox(text); });
    }
}

AppSession::~AppSession() {
    // Workers stop first, so no thread calls back into views or the document while they are
    // destroyed.
    stopWorkers();
    // The document stops calling back into the windows before they are deleted.
    doc_->set_windows(nullptr);
    delete frame_;  // the views and panes go with it; the grid unregisters
    frame_ = nullptr;
    workerNotifier_ = nullptr;
    // Closed only after the frame, and with it the notifier that watched it, is gone.
    if (workerWake_ >= 0) ::close(workerWake_);
    workerWake_ = -1;
    items_.reset();
    openDatabases_.reset();
    lockWatcher_ = nullptr;
    if (!options_.lockBusAddress.isEmpty()) {
        QDBusConnection::disconnectFromBus(QStringLiteral("lorvex-lock ") +
                                           options_.lockBusAddress);
    }
    doc_.reset();
    // The configuration databases are closed before the workspace that opened them is destroyed.
    if (options_.openConfigDatabases) workspace_->CloseConfigDatabases();
    workspace_.reset();
    set_app_hub(previousHub_);
}

void AppSession::stopWorkers() {
    // The flag makes a second call, for instance from the destructor after an explicit stop, do
    // nothing.
    if (workersStopped_) return;
    workersStopped_ = true;
    thumbView_->stopLoading();
    doc_->StopPreloader();
}

void AppSession::scanFolder(const std::string& path) {
    // Clears the old status first; the outcome's text replaces it only when non-empty.
    frame_->setStatusText(0, QString());
    ScanOutcome outcome = ScanFolder(path.c_str(), &hub_);
    const char* text = scan_outcome_text(outcome);
    if (text != nullptr && text[0] != '\0') frame_->setStatusText(0, QString::fromUtf8(text));
}

void AppSession::sendViewSwitched(int32_t target) {
    ViewSwitchNote note;
    note.target = target;
    hub_.Send(MSG_VIEW_SWITCHED, &note);
}

// ---- DocWindows ----

void AppSession::ShowThumbnailView() {
    // Each switch is a no-op when that view is already shown, so repeated requests do not repaint
    // or refresh twice.
    if (!workspace_->pictureShown()) return;
    frame_->showView(thumbView_);
    thumbView_->viewport()->update();
    workspace_->set_pictureShown(false);
    frame_->refreshCommandStates();
}

void AppSession::ShowPictureView() {
    if (workspace_->pictureShown()) return;
    // The document is told to show its current picture before the picture view becomes visible.
    doc_->ShowCurrentPicture();
    frame_->showView(pictureView_);
    pictureView_->viewport()->update();
    workspace_->set_pictureShown(true);
    frame_->refreshCommandStates();
}

void AppSession::RepaintThumbnails() {
    // The grid is repainted only while it is the visible view.
    if (!workspace_->pictureShown()) thumbView_->viewport()->update();
}

void AppSession::RepaintPicture() {
    // Any thread: the UI thread repaints when it collects. The preloader is
    // stopped before the view is destroyed.
    pictureDirty_.store(true, std::memory_order_release);
    wakeUiThread();
}

void AppSession::StartThumbnailLoad() {
    thumbView_->startLoading();
    frame_->refreshCommandStates();
}

void AppSession::SetStatusText(int pane, const std::string& text) {
    frame_->setStatusText(pane, QString::fromUtf8(text));
}

void AppSession::SetTitle(const std::string& title) {
    frame_->setDocumentTitle(QString::fromUtf8(title));
}

void AppSession::ReportDecodeFailure(const std::string& text) {
    // Preloader thread: hand the text over; one box at a time, never wait.
    if (failureBoxPending_.exchange(true)) return;
    {
        std::lock_guard lock(failureMutex_);
        // An empty message is replaced by a fixed sentence, so the UI side can treat an empty
        // string as "no failure".
        failureText_ = text.empty() ? std::string("cannot show the picture") : text;
    }
    wakeUiThread();
}

void AppSession::wakeUiThread() {
    // With no eventfd the poll timer collects the flags on its own schedule, so nothing needs
    // writing.
    if (workerWake_ < 0) return;  // the poll timer collects
    const uint64_t one = 1;
    // A full counter (never in practice) already wakes the UI thread.
    (void)!::write(workerWake_, &one, sizeof one);
}

void AppSession::collectWorkerMail() {
    if (workerWake_ >= 0) {
        // Reading resets the counter to zero; without it the notifier would keep firing, because
        // the descriptor stays readable.
        uint64_t count = 0;
        (void)!::read(workerWake_, &count, sizeof count);
    }
    // Acquire pairs with the release store in RepaintPicture, and the flag is cleared in the same
    // step so each raise causes at most one update.
    if (pictureDirty_.exchange(false, std::memory_order_acquire)) {
        pictureView_->viewport()->update();
    }
    std::string text;
    {
        std::lock_guard lock(failureMutex_);
        // Swapping under the lock takes the text and leaves failureText_ empty.
        text.swap(failureText_);
    }
    if (text.empty()) return;
    showMessageBox(QString::fromUtf8(text));
    // Cleared only after showMessageBox returns, so a new failure can be reported only from then
    // on.
    failureBoxPending_.store(false);
}

// ---- commands ----

std::span<const CommandRow<AppSession>> AppSession::commandRows() {
    // Each Help command is always enabled.
    static constexpr auto always = [](const AppSession&) { return true; };
    static constexpr CommandRow<AppSession> kRows[] = {
        {.id = ID_APP_ABOUT, .enabled = always, .run = [](AppSession& s, int) { s.showAbout(); }},
        {.id = ID_HELP_CONTENTS,
         .enabled = always,
         .run = [](AppSession& s, int) { s.openManual(); }},
        {.id = ID_HELP_UPDATE,
         .enabled = always,
         .run = [](AppSession& s, int) { s.openVendorPage("product.htm"); }},
        {.id = ID_HELP_SUPPORT,
         .enabled = always,
         .run = [](AppSession& s, int) { s.openVendorPage("support.htm"); }},
    };
    // The rows are a static array, so the span stays valid for the table's whole life.
    return kRows;
}

void AppSession::openManual() {
    // Beside a portable program, or in the installed data folder.
    const QString manual = QString::fromStdString(workspace_->layout().manual);
    // A missing manual is reported in a box instead of being handed to the desktop.
    if (!QFileInfo(manual).isFile()) {
        showMessageBox(QStringLiteral("The manual %1 is missing.").arg(manual));
        return;
    }
    options_.openUrl(QUrl::fromLocalFile(manual));
}

void AppSession::openVendorPage(const char* page) {
    // The vendor address has no trailing slash, so an address X with "support.htm" gives
    // "X/support.htm".
    options_.openUrl(QUrl(options_.vendorAddress + QLatin1Char('/') + QLatin1String(page)));
}

void AppSession::showAbout() {
    CAboutDlg dialog(options_.vendorAddress, options_.openUrl, frame_);
    dialog.exec();
}

void AppSession::lockDatabases(LockWatcher::Reason reason) {
    // One closing at a time: a second cause while runs finish adds nothing.
    if (lockPending_) return;
    // Set before the deferral so a screen lock followed by sleep schedules one closing.
    lockPending_ = true;
    // The watcher goes with the frame, before the session: while it is
    // there, so is the session.
    after_entry_runs([this, alive = QPointer<LockWatcher>(lockWatcher_), reason] {
        if (alive == nullptr) return;
        // Cleared before closing, so a cause arriving after this closing schedules a new one.
        lockPending_ = false;
        // Closing announces each database: the engine drops its items and
        // thumbnails, the document its cached pictures, the grid reloads.
        const int closed = dbManager_->closeAll();
        // The view's kept frame is dropped even when no database was open, so no deciphered
        // picture stays in memory.
        pictureView_->forgetFrame();
        // The status line reports a closing only when at least one database was actually closed.
        if (closed > 0) {
            frame_->setStatusText(0, QStringLiteral("Private databases closed: %1")
                                         .arg(QLatin1String(LockWatcher::reasonText(reason))));
        }
        frame_->refreshCommandStates();
    });
}

QMenu* AppSession::buildContextMenu(bool hasSelection) {
    // Parented to the frame; showContextMenu deletes it after use.
    auto* menu = new QMenu(frame_);
    auto add = [this](QMenu* to, int id, const QString& text) {
        return frame_->addMenuCommand(to, id, text);
    };
    if (hasSelection) {
        menu->setTitle(QStringLiteral("Item IN"));
        items_->fillAddToDbMenu(menu->addMenu(QStringLiteral("&Add To Private DB")));
        QMenu* star = menu->addMenu(QStringLiteral("Set &Star"));
        // Star k maps to the k-th consecutive id from ID_SET_STAR_1 and shows k asterisks: k = 3
        // gives ID_SET_STAR_1 + 2 and "***".
        for (int k = 1; k <= 5; ++k) add(star, ID_SET_STAR_1 + k - 1, QString(k, QLatin1Char('*')));
        add(menu, ID_CLEAR_HITS, QStringLiteral("Clear Hit Freq"));
        add(menu, ID_CREATE_CLASS, QStringLiteral("Create &Class"));
        add(menu, ID_CREATE_ALBUM, QStringLiteral("Create &Album"));
        add(menu, ID_EDIT_DELETE, QStringLiteral("&Delete File"));
        add(menu, ID_EDIT_COPY_TO, QStringLiteral("&Copy To"));
    } else {
        menu->setTitle(QStringLiteral("Item OUT"));
        menu->addMenu(frame_->buildSortMenu(QStringLiteral("&Sort"), menu));
        add(menu, ID_FILTER, QStringLiteral("&Filter"));
    }
    return menu;
}

// ---- picture view host ----

const QImage* AppSession::acquireCurrent() {
    // The slot is remembered so releaseCurrent can hand the same slot back. Each call needs a
    // matching releaseCurrent, because the cache stays locked in between.
    drawnSlot_ = doc_->picture_cache()->acquire_current();
    return drawnSlot_ != nullptr ? &drawnSlot_->picture : nullptr;
}

void AppSession::releaseCurrent() {
    // Returns the slot, if one was taken, and clears it so a second call does nothing.
    if (drawnSlot_ != nullptr) doc_->picture_cache()->release(drawnSlot_);
    drawnSlot_ = nullptr;
}

float AppSession::zoom() const {
    return doc_->zoom();
}

void AppSession::setLastPictureSize(int width, int height) {
    doc_->SetLastPictureSize(width, height);
}

void AppSession::setPictureClientRect(int width, int height) {
    workspace_->set_picture_client_rect(PictureRect{0, 0, width, height});
}

void AppSession::zoomIn() {
    // After each zoom or move the frame refreshes command states, so menu and toolbar enablement
    // follows the new position and zoom.
    doc_->ZoomIn();
    frame_->refreshCommandStates();
}

void AppSession::zoomOut() {
    doc_->ZoomOut();
    frame_->refreshCommandStates();
}

void AppSession::showNext() {
    doc_->ShowNext();
    frame_->refreshCommandStates();
}

void AppSession::showPrevious() {
    doc_->ShowPrevious();
    frame_->refreshCommandStates();
}

void AppSession::showFirst() {
    doc_->ShowFirst();
    frame_->refreshCommandStates();
}

void AppSession::showLast() {
    doc_->ShowLast();
    frame_->refreshCommandStates();
}

void AppSession::returnToThumbnails() {
    // The switch is announced before the grid is shown, and the grid is reloaded only if it was
    // marked stale. The mark is cleared before the reload starts.
    if (!workspace_->pictureShown()) return;
    sendViewSwitched(kTargetThumbnails);
    ShowThumbnailView();
    if (workspace_->thumbnailsStale()) {
        workspace_->set_thumbnailsStale(false);
        StartThumbnailLoad();
    }
}

// ---- thumbnail view host ----

bool AppSession::takeSnapshot(ThumbSnapshot* snapshot) {
    const int mode = doc_->SourceMode();
    const int n = doc_->SortedCountOf();
    // No source or no sorted items: no snapshot, nothing to load.
    if (mode == kSourceNone || n <= 0) return false;
    snapshot->sourceMode = mode;
    snapshot->labels.reserve(n);
    // Folder mode shares one batch object among all of this snapshot's thumbnail requests.
    if (mode == kSourceFolder) snapshot->batch = std::make_shared<FolderThumbnailBatch>();
    for (int p = 0; p < n; ++p) {
        if (mode == kSourceFolder) {
            char name[kMaxPath] = {};
            std::string path;
            // A name or path that cannot be obtained ends the run there.
            if (doc_->NameAt(p, name, sizeof name) < 0 || doc_->FilePathAt(p, &path) < 0) break;
            // The name buffer starts zeroed and strnlen caps the label at the buffer, even without
            // a terminator.
            snapshot->labels.emplace_back(name, strnlen(name, sizeof name));
            snapshot->paths.push_back(std::move(path));
        } else {
            int32_t slot = -1;
            int32_t item = -1;
            if (doc_->ItemAt(p, &slot, &item) < 0) break;
            snapshot->labels.push_back(databaseItemLabel(doc_->engine(), slot, item));
            snapshot->items.emplace_back(slot, item);
        }
    }
    return true;
}

ThumbResult AppSession::makeThumbnail(const ThumbSnapshot& snapshot, int position,
                                      QImage* thumbnail, QPoint* offset) {
    if (snapshot.sourceMode == kSourceFolder) {
        // The position indexes paths or items according to the mode recorded in the snapshot, so
        // it has to be below the count taken into that snapshot.
        return folderThumbnail(snapshot.paths[position], thumbnail, offset, snapshot.batch.get());
    }
    const auto [slot, item] = snapshot.items[position];
    return databaseThumbnail(doc_->engine(), slot, item, thumbnail, offset);
}

void AppSession::itemBecameCurrent(int position) {
    (void)doc_->SetCurrentPosition(position);
}

void AppSession::countHit(int position) {
    // Hits are counted only for database sources.
    if (doc_->SourceMode() == kSourceDatabase) (void)doc_->CountHit(position, false);
}

void AppSession::openPictureView() {
    if (workspace_->pictureShown()) return;
    // Announced before the switch, mirroring returnToThumbnails.
    sendViewSwitched(kTargetPicture);
    ShowPictureView();
}

void AppSession::selectionChanged() {
    frame_->refreshCommandStates();
}

void AppSession::showContextMenu(const QPoint& globalPos, bool hasSelection) {
    // The unique_ptr deletes the menu once exec returns, even though the frame is its parent.
    std::unique_ptr<QMenu> menu(buildContextMenu(hasSelection));
    menu->exec(globalPos);
}

void AppSession::answerSelectionTags(selection_tags_query* query) {
    items_->answerSelectionTags(query);
}

}  // namespace lorvex
