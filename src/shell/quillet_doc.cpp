// The document's browse state machine.
//
// SourceMode starts at 0 (no list) and is set by MSG_LIST_READY (the list
// that was just built or sorted becomes the active one) and by the side
// panel's "Dir"/"DB" pages once a list exists. Each mode keeps its own list
// and position in its owner (folder list, engine order), browsed through a
// BrowsedList, and its own remembered view, so a panel switch returns to the
// other list as it was left. Every browse operation goes to the active
// BrowsedList; mode 0 has none, and the operations answer -1. Every switch of the visible view the
// document makes is announced with MSG_VIEW_SWITCHED, so the panes that follow the view stay in
// step.
//
// Picture requests name the current position and up to two neighbours in
// the direction of travel. A request is all or nothing: when any of its
// pictures cannot be named (a path beyond 259 characters, a position that
// maps to no entry), nothing is posted and the view keeps its picture.
#include "shell/quillet_doc.h"

#include <cstdio>
#include <cstring>

#include "browse/folder_list.h"
#include "engine/engine.h"
#include "shell/picture_decoder.h"

namespace lorvex {

namespace {

// Window titles for the two edit modes; the document starts in Filter mode.
constexpr char kFilterTitle[] = "Filter MODE";
constexpr char kSettingTitle[] = "Setting MODE";

// The n <= field_size test keeps the comparison inside the fixed-size field; for example, a
// two-byte field can never match "Dir".
bool starts_with(const char* field, size_t field_size, const char* prefix) {
    const size_t n = std::strlen(prefix);
    return n <= field_size && std::strncmp(field, prefix, n) == 0;
}

}  // namespace

// Construction order matters. The browsed lists wrap the folder list and the engine, so those are
// built first. modes_[kSourceNone] keeps a null list, so mode 0 has no active list. The receiver
// registers last, so OnMessage never runs on a half-built document.
CQuilletDoc::CQuilletDoc(MessageHub* hub, Workspace* workspace, DocWindows* windows,
                         PictureDecoder decoder)
    : hub_(hub), workspace_(workspace), windows_(windows), commands_(this, command_rows()) {
    // Without a given workspace the document builds its own, so workspace_ is never null after
    // this point.
    if (workspace_ == nullptr) {
        own_workspace_ = std::make_unique<Workspace>(std::string());
        workspace_ = own_workspace_.get();
    }
    folder_list_ = std::make_unique<FolderList>(hub_);
    engine_ = std::make_unique<db_engine>(hub_);
    folder_browse_ = std::make_unique<FolderBrowsedList>(folder_list_.get());
    database_browse_ = std::make_unique<DatabaseBrowsedList>(engine_.get());
    modes_[kSourceFolder].list = folder_browse_.get();
    modes_[kSourceDatabase].list = database_browse_.get();
    title_ = kFilterTitle;
    preloader_ = std::make_unique<PreloaderThread>(
        &cache_, &mailbox_, decoder ? std::move(decoder) : MakePictureDecoder(engine_.get()));
    preloader_->set_windows(windows_);
    (void)preloader_->start();  // without it no picture is decoded; the rest works
    if (windows_ != nullptr) windows_->SetTitle(title_);
    receiver_ = std::make_unique<ForwardingReceiver<CQuilletDoc>>(this, &CQuilletDoc::OnMessage);
    receiver_->only(MSG_LIST_READY, MSG_PANEL_PAGE, MSG_DB_OPEN, MSG_DB_CLOSE);
    if (hub_ != nullptr) (void)hub_->Register(receiver_.get());
}

// Teardown runs in reverse. Unregistering first stops messages during destruction. The preloader
// is joined before engine_ goes, because the default decoder captured that pointer. The browsed
// lists go before the folder list and engine they point at.
CQuilletDoc::~CQuilletDoc() {
    if (hub_ != nullptr) (void)hub_->Unregister(receiver_.get());
    receiver_.reset();
    StopPreloader();
    preloader_.reset();
    database_browse_.reset();
    folder_browse_.reset();
    engine_.reset();
    folder_list_.reset();
}

// The preloader gets the same pointer; from its own thread it repaints and reports decode failures
// through it.
void CQuilletDoc::set_windows(DocWindows* windows) {
    windows_ = windows;
    if (preloader_) preloader_->set_windows(windows);
    if (windows_ != nullptr) windows_->SetTitle(title_);
}

void CQuilletDoc::StopPreloader() {
    if (preloader_) preloader_->stop();
}

// ---- browse state ----

int CQuilletDoc::ListCount() const {
    // Mode 0 has no list, so this query and the ones below answer -1 until a list is ready.
    return active() != nullptr ? active()->count() : -1;
}

int CQuilletDoc::SortedCountOf() const {
    return active() != nullptr ? active()->sorted_count() : -1;
}

int CQuilletDoc::CurrentPosition() const {
    return active() != nullptr ? active()->current() : -1;
}

// The status is refreshed only when the list accepts the position; the list's result is passed
// through.
int CQuilletDoc::SetCurrentPosition(int position) {
    if (position < 0 || active() == nullptr) return -1;
    const int result = active()->set_current(position);
    if (result == 0) UpdateStatus();
    return result;
}

int CQuilletDoc::MoveNext() {
    // When next() fails, for example at the end of the list, the status is left as it was.
    if (active() == nullptr || active()->next() != 0) return -1;
    UpdateStatus();
    return 0;
}

int CQuilletDoc::MovePrevious() {
    if (active() == nullptr || active()->previous() != 0) return -1;
    UpdateStatus();
    return 0;
}

int CQuilletDoc::MoveFirst() {
    if (active() == nullptr) return -1;
    // first() reports nothing, so with a list MoveFirst answers 0 and refreshes the status even
    // for an empty list.
    active()->first();
    UpdateStatus();
    return 0;
}

int CQuilletDoc::MoveLast() {
    if (active() == nullptr) return -1;
    active()->last();
    UpdateStatus();
    return 0;
}

int CQuilletDoc::FolderPath(char* buffer, size_t size) const {
    // A buffer smaller than kMaxPath is refused before the list is asked, so the list can always
    // write a full field.
    if (active() == nullptr || buffer == nullptr || size < kMaxPath) return -1;
    return active()->folder_path(buffer, size);
}

int CQuilletDoc::NameAt(int position, char* buffer, size_t size) const {
    if (active() == nullptr || position < 0 || buffer == nullptr || size < kMaxPath) return -1;
    return active()->name_at(position, buffer, size);
}

int CQuilletDoc::CurrentName(char* buffer, size_t size) const {
    // With no list CurrentPosition is -1, and NameAt refuses it.
    return NameAt(CurrentPosition(), buffer, size);
}

int CQuilletDoc::FilePathAt(int position, std::string* path) const {
    if (active() == nullptr || position < 0 || path == nullptr) return -1;
    return active()->file_path_at(position, path);
}

int CQuilletDoc::ItemAt(int position, int32_t* db_slot, int32_t* item_id) const {
    if (active() == nullptr || position < 0) return -1;
    return active()->item_at(position, db_slot, item_id);
}

int CQuilletDoc::SetKey(int32_t key) {
    if (active() == nullptr) return -1;
    active()->set_key(key);
    return 0;
}

int CQuilletDoc::SetForward() {
    if (active() == nullptr) return -1;
    active()->set_direction(true);
    return 0;
}

int CQuilletDoc::SetReverse() {
    if (active() == nullptr) return -1;
    active()->set_direction(false);
    return 0;
}

int CQuilletDoc::SetStar(int position, int32_t stars) {
    int32_t slot = 0;
    int32_t item_id = 0;
    // The position is first turned into a slot and item id; if that fails, nothing reaches the
    // engine.
    if (ItemAt(position, &slot, &item_id) != 0) return -1;
    star_hit_request request;
    request.set_star = 1;
    request.star = stars;
    return engine_->engine_set_star_hit(slot, item_id, request);
}

int CQuilletDoc::CountHit(int position, bool clear) {
    int32_t slot = 0;
    int32_t item_id = 0;
    if (ItemAt(position, &slot, &item_id) != 0) return -1;
    star_hit_request request;
    request.hit = 1;
    // clear chooses a reset of the hit count over adding one view.
    request.hit_operation = clear ? kHitReset : kHitAddOne;
    return engine_->engine_set_star_hit(slot, item_id, request);
}

int CQuilletDoc::AddToClass(int32_t db_slot, int32_t item_id, const char* name) {
    // Class and album edits are refused outside database mode before they reach the engine.
    if (!database_mode()) return -1;
    return engine_->engine_add_to_class(db_slot, item_id, name);
}

int CQuilletDoc::AddToAlbum(int32_t db_slot, int32_t item_id, const char* name) {
    if (!database_mode()) return -1;
    return engine_->engine_add_to_album(db_slot, item_id, name);
}

int CQuilletDoc::RemoveClass(int32_t db_slot, const char* name) {
    if (!database_mode()) return -1;
    return engine_->engine_remove_class(db_slot, name);
}

int CQuilletDoc::RemoveAlbum(int32_t db_slot, const char* name) {
    if (!database_mode()) return -1;
    return engine_->engine_remove_album(db_slot, name);
}

// ---- pictures ----

void CQuilletDoc::RequestPicture(const int* neighbours, int neighbour_count) {
    // All or nothing: if picture_at cannot name any one of the pictures, the method returns before
    // anything is recorded or posted, so last_posted_ changes only for a complete request.
    if (active() == nullptr) return;
    PreloadRequest request;
    request.live = 1;
    if (!active()->picture_at(CurrentPosition(), &request.current)) return;
    // At most two neighbours are read, whatever neighbour_count says.
    for (int i = 0; i < neighbour_count && i < 2; ++i) {
        if (!active()->picture_at(neighbours[i], &request.neighbours[i])) return;
    }
    // neighbour_count is stored as given; the preloader clamps it to the range 0 to 2 when it
    // reads it.
    request.neighbour_count = neighbour_count;
    last_posted_ = request;
    // The counter also rises when no preloader exists, so it counts complete requests rather than
    // deliveries.
    ++requests_posted_;
    if (preloader_) (void)preloader_->post(&request);
}

void CQuilletDoc::ShowCurrentPicture() {
    // No neighbours: a jump or re-show preloads nothing around the position.
    RequestPicture(nullptr, 0);
}

void CQuilletDoc::ShowNext() {
    const int current = CurrentPosition();
    // Example: with 5 sorted entries at position 4, 4 + 1 >= 5 stops the move here.
    if (current < 0 || current + 1 >= SortedCountOf()) return;
    if (MoveNext() != 0) return;
    const int now = CurrentPosition();
    const int last = SortedCountOf() - 1;
    int neighbours[2];
    int count = 0;
    // Neighbours lie ahead in the direction of travel: at position 3 of 5 (last is 4) only 4 is
    // added; at 4, none.
    if (now + 1 <= last) neighbours[count++] = now + 1;
    if (now + 2 <= last) neighbours[count++] = now + 2;
    RequestPicture(neighbours, count);
}

void CQuilletDoc::ShowPrevious() {
    const int current = CurrentPosition();
    if (current <= 0) return;
    if (MovePrevious() != 0) return;
    const int now = CurrentPosition();
    int neighbours[2];
    int count = 0;
    // Mirror of ShowNext: at position 1 only 0 becomes a neighbour; at 0 the guard above has
    // already returned.
    if (now - 1 >= 0) neighbours[count++] = now - 1;
    if (now - 2 >= 0) neighbours[count++] = now - 2;
    RequestPicture(neighbours, count);
}

void CQuilletDoc::ShowFirst() {
    if (MoveFirst() != 0) return;
    ShowCurrentPicture();
    // ShowFirst and ShowLast repaint at once; ShowNext and ShowPrevious rely on the repaint the
    // preloader makes after taking the request.
    if (windows_ != nullptr) windows_->RepaintPicture();
}

void CQuilletDoc::ShowLast() {
    if (MoveLast() != 0) return;
    ShowCurrentPicture();
    if (windows_ != nullptr) windows_->RepaintPicture();
}

void CQuilletDoc::UpdateStatus() {
    if (windows_ == nullptr) return;
    // An empty list, or none, has no position: "0/0".
    char text[64];
    const int count = ListCount();
    // Positions are shown counting from 1: position 0 of 12 reads "1/12".
    const int shown = count > 0 ? CurrentPosition() + 1 : 0;
    std::snprintf(text, sizeof(text), "%d/%d", shown, count > 0 ? count : 0);
    windows_->SetStatusText(kPanePosition, text);
    windows_->SetStatusText(kPaneName,
                            active() != nullptr ? active()->status_name(CurrentPosition()) : "");
    windows_->SetStatusText(kPaneZoom, zoom_.percent_text());
}

// ---- zoom ----

void CQuilletDoc::SetZoom(Zoom zoom) {
    // Each zoom change repaints the picture and refreshes the zoom pane through UpdateStatus.
    zoom_ = zoom;
    if (windows_ != nullptr) windows_->RepaintPicture();
    UpdateStatus();
}

// The guards hold here as well as in the commands' enable rules: the wheel
// reaches ZoomIn and ZoomOut without a command.
void CQuilletDoc::ZoomIn() {
    if (picture_shown() && zoom_.can_zoom_in()) SetZoom(zoom_.zoomed_in());
}

void CQuilletDoc::ZoomOut() {
    if (picture_shown() && zoom_.can_zoom_out()) SetZoom(zoom_.zoomed_out());
}

void CQuilletDoc::FullSize() {
    if (picture_shown()) SetZoom(Zoom());
}

void CQuilletDoc::SetLastPictureSize(int32_t width, int32_t height) {
    last_width_ = width;
    last_height_ = height;
}

void CQuilletDoc::Fit(Zoom::Fit fit) {
    const PictureRect& client = workspace_->picture_client_rect();
    Zoom zoom;
    // A zoom is applied only when a picture is shown and Zoom::fit produces one from the client
    // area and the last drawn size; otherwise the zoom stays as it was.
    if (picture_shown() &&
        Zoom::fit(fit, client.width(), client.height(), last_width_, last_height_, &zoom)) {
        SetZoom(zoom);
    }
}

void CQuilletDoc::FitImage() {
    Fit(Zoom::Fit::kImage);
}

void CQuilletDoc::FitWidth() {
    Fit(Zoom::Fit::kWidth);
}

void CQuilletDoc::FitHeight() {
    Fit(Zoom::Fit::kHeight);
}

// ---- Filter/Setting mode ----

void CQuilletDoc::ToggleEditMode() {
    // Filter becomes Setting; Setting, or any other value, becomes Filter.
    edit_mode_ = edit_mode_ != kEditFilter ? kEditFilter : kEditSetting;
    title_ = edit_mode_ == kEditFilter ? kFilterTitle : kSettingTitle;
    if (windows_ != nullptr) windows_->SetTitle(title_);
    EditModeNote note;
    // The note carries the kMode values, not the kEdit ones.
    note.mode = edit_mode_ == kEditFilter ? kModeFilter : kModeSetting;
    if (hub_ != nullptr) hub_->Send(MSG_EDIT_MODE, &note);
}

// ---- commands ----

std::span<const CommandRow<CQuilletDoc>> CQuilletDoc::command_rows() {
    using Doc = CQuilletDoc;
    static constexpr auto always = [](const Doc&) { return true; };
    static constexpr auto picture = [](const Doc& doc) { return doc.picture_shown(); };
    // kRows is static, so the returned span stays valid after the call. Its captureless lambdas
    // serve as the rows' predicates and actions.
    static constexpr CommandRow<Doc> kRows[] = {
        // Sorting: enabled always; without a list it does nothing.
        {.id = ID_SORT_NAME,
         .enabled = always,
         .run = [](Doc& d, int) { (void)d.SetKey(SORT_NAME); }},
        {.id = ID_SORT_SIZE,
         .enabled = always,
         .run = [](Doc& d, int) { (void)d.SetKey(SORT_SIZE); }},
        {.id = ID_SORT_TYPE,
         .enabled = always,
         .run = [](Doc& d, int) { (void)d.SetKey(SORT_TYPE); }},
        {.id = ID_SORT_DATE,
         .enabled = always,
         .run = [](Doc& d, int) { (void)d.SetKey(SORT_DATE); }},
        {.id = ID_SORT_STAR,
         .enabled = always,
         .run = [](Doc& d, int) { (void)d.SetKey(SORT_STAR); }},
        {.id = ID_SORT_HITS,
         .enabled = always,
         .run = [](Doc& d, int) { (void)d.SetKey(SORT_HITS); }},
        {.id = ID_SORT_FORWARD,
         .enabled = always,
         .run = [](Doc& d, int) { (void)d.SetForward(); }},
        {.id = ID_SORT_REVERSE,
         .enabled = always,
         .run = [](Doc& d, int) { (void)d.SetReverse(); }},
        // Navigation in the picture view.
        {.id = ID_PREVIOUS,
         .enabled = [](const Doc& d) { return d.picture_shown() && d.CurrentPosition() > 0; },
         .run = [](Doc& d, int) { d.ShowPrevious(); }},
        {.id = ID_NEXT,
         .enabled =
             [](const Doc& d) {
                 // The same bounds as ShowNext's own guard, so Next is offered only where ShowNext
                 // would move.
                 const int current = d.CurrentPosition();
                 return d.picture_shown() && current >= 0 && current + 1 < d.SortedCountOf();
             },
         .run = [](Doc& d, int) { d.ShowNext(); }},
        // Filter/Setting: over the database grid only; checked in Setting mode.
        {.id = ID_EDIT_MODE,
         .enabled = [](const Doc& d) { return d.database_mode() && !d.picture_shown(); },
         .checked = [](const Doc& d) { return d.edit_mode_ == kEditSetting; },
         .run = [](Doc& d, int) { d.ToggleEditMode(); }},
        // Zoom of the picture view.
        {.id = ID_ZOOM_MORE,
         .enabled = [](const Doc& d) { return d.picture_shown() && d.zoom_.can_zoom_in(); },
         .run = [](Doc& d, int) { d.ZoomIn(); }},
        {.id = ID_ZOOM_LESS,
         .enabled = [](const Doc& d) { return d.picture_shown() && d.zoom_.can_zoom_out(); },
         .run = [](Doc& d, int) { d.ZoomOut(); }},
        {.id = ID_ZOOM_FULL, .enabled = picture, .run = [](Doc& d, int) { d.FullSize(); }},
        {.id = ID_ZOOM_FIT_IMAGE, .enabled = picture, .run = [](Doc& d, int) { d.FitImage(); }},
        {.id = ID_ZOOM_FIT_WIDTH, .enabled = picture, .run = [](Doc& d, int) { d.FitWidth(); }},
        {.id = ID_ZOOM_FIT_HEIGHT, .enabled = picture, .run = [](Doc& d, int) { d.FitHeight(); }},
    };
    return kRows;
}

bool CQuilletDoc::IsCommandEnabled(int id) const {
    // Both lookups go through commands_, which was built from command_rows() in the constructor.
    return commands_.command_state(id).enabled;
}

bool CQuilletDoc::IsCommandChecked(int id) const {
    return commands_.command_state(id).checked;
}

bool CQuilletDoc::OnCommand(int id) {
    // The command runs only if its row's enabled predicate holds at this moment; otherwise false
    // is returned.
    return commands_.run_if_enabled(id);
}

// ---- messages ----

void CQuilletDoc::OnMessage(uint32_t code, void* record) {
    // Only the four codes the receiver was limited to in the constructor are expected here; any
    // other code is ignored.
    switch (code) {
        case MSG_LIST_READY:
            OnListReady(static_cast<const ListReadyNote*>(record));
            break;
        case MSG_PANEL_PAGE:
            OnPanelPage(static_cast<const PanelPageNote*>(record));
            break;
        case MSG_DB_OPEN:
        case MSG_DB_CLOSE:
            // A database id may now name another file: its cached pictures
            // would show the wrong items.
            cache_.drop_database_pictures();
            break;
        default:
            break;
    }
}

void CQuilletDoc::ShowThumbnails() {
    if (windows_ == nullptr) return;
    // The hub note goes out before the view switches, so listeners see the switch announced first;
    // without windows, nothing is announced at all.
    ViewSwitchNote note;
    note.target = kTargetThumbnails;
    if (hub_ != nullptr) hub_->Send(MSG_VIEW_SWITCHED, &note);
    windows_->ShowThumbnailView();
}

void CQuilletDoc::ShowPicture() {
    if (windows_ == nullptr) return;
    ViewSwitchNote note;
    note.target = kTargetPicture;
    if (hub_ != nullptr) hub_->Send(MSG_VIEW_SWITCHED, &note);
    windows_->ShowPictureView();
}

void CQuilletDoc::OnListReady(const ListReadyNote* note) {
    // The magic word turns away records of another shape sent under this code; an unknown list
    // kind leaves the mode as it was.
    if (note == nullptr || note->magic != kListReadyMagic) return;
    if (note->kind == kListFolder) {
        source_mode_ = kSourceFolder;
    } else if (note->kind == kListDatabase) {
        source_mode_ = kSourceDatabase;
    } else {
        return;
    }
    // A ready list always brings back the thumbnail grid and reloads it, even in the mode that was
    // already active.
    if (picture_shown()) ShowThumbnails();
    if (windows_ != nullptr) windows_->StartThumbnailLoad();
    UpdateStatus();
}

void CQuilletDoc::OnPanelPage(const PanelPageNote* note) {
    if (note == nullptr || note->magic != kPanelPageMagic) return;
    // Page titles are matched by prefix: a title starting with "Dir" means folder mode and one
    // starting with "DB" means database mode; any other page is ignored.
    int32_t mode = kSourceNone;
    if (starts_with(note->title, sizeof(note->title), "Dir")) {
        mode = kSourceFolder;
    } else if (starts_with(note->title, sizeof(note->title), "DB")) {
        mode = kSourceDatabase;
    } else {
        return;
    }
    // Before the first list there is nothing to switch between, and selecting the current page
    // again changes nothing.
    if (mode == source_mode_ || source_mode_ == kSourceNone) return;

    const bool shown = picture_shown();
    // The view being left is stored under the old mode, so returning to that mode restores it.
    modes_[source_mode_].view = shown ? kViewPicture : kViewThumbnails;
    source_mode_ = mode;
    workspace_->set_thumbnailsStale(true);

    const int32_t view = modes_[mode].view;
    // Three outcomes. With a picture shown, the new mode's grid is shown and loaded. With the grid
    // shown and the new mode remembered as a picture, that picture view comes back. Otherwise the
    // grid is repainted and reloaded; a never-visited mode has kViewNone and lands here.
    if (shown) {
        // Back to the grid of the new mode; a mode never seen before gets
        // its grid loaded too.
        ShowThumbnails();
        if (windows_ != nullptr) windows_->StartThumbnailLoad();
    } else if (view == kViewPicture) {
        ShowPicture();
    } else if (windows_ != nullptr) {
        windows_->RepaintThumbnails();
        windows_->StartThumbnailLoad();
    }
    UpdateStatus();
}

}  // namespace lorvex
