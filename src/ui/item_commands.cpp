// Enable rules: the add entries always act; stars, hits and "Create Album"
// need database items in the grid; "Create Class" and the delete-name
// entries need exactly one selected item as well; "Delete File" and
// "Copy To" need a selection of database items on a visible grid (the
// grid's selection is invisible behind the picture view).
//
// The add, delete and copy-out runs call the engine's per-entry transfer
// functions through their progress dialogs. After an add into a database
// while the grid shows database items, and after every delete, the grid is
// told to reload (MSG_LIST_READY of the database list), so its positions
// match the order again.
#include "ui/item_commands.h"

#include <QMenu>
#include <algorithm>
#include <cstring>

#include "engine/engine.h"
#include "engine/transfer.h"
#include "shell/quillet_doc.h"
#include "shell/workspace.h"
#include "ui/filter_ui/label_name_dialog.h"
#include "ui/mainfrm.h"
#include "ui/misc/copyto.h"
#include "ui/thumbview.h"
#include "ui/utils/msgbox.h"

namespace lorvex {
namespace {

// Text of the last entry of the "&Add To Private DB" submenu; fillAddToDbMenu adds it disabled, so
// it never runs a command.
constexpr char kPlaceholderText[] = "............";
// Source label handed to the copy-to dialog when the items come from a database rather than a
// folder.
constexpr char kCopySource[] = "DataBase...";

// Reads a fixed-size label name. The stored length is clamped to 0..kLabelNameSize and the text
// stops at the first NUL within that length, so a negative length gives an empty string, and a
// length of 5 over "abc" and a NUL gives "abc".
std::string nameOf(const label_name& name) {
    const int32_t length = std::clamp<int32_t>(name.length, 0, kLabelNameSize);
    return std::string(name.name, strnlen(name.name, static_cast<size_t>(length)));
}

}  // namespace

// The command table gets this object and the static rows. Every pointer is borrowed and must
// outlive the object.
ItemCommands::ItemCommands(CQuilletDoc* doc, CThumbView* grid, Workspace* workspace,
                           MessageHub* hub, CMainFrame* frame)
    : commands_(this, commandRows()),
      doc_(doc),
      grid_(grid),
      workspace_(workspace),
      hub_(hub),
      frame_(frame) {}

// Most enable rules test this: the grid then shows database items rather than folder files.
bool ItemCommands::databaseMode() const {
    return doc_->SourceMode() == kSourceDatabase;
}

// The size of the grid's current selection, read anew each time an enable rule asks.
int ItemCommands::selectedCount() const {
    return static_cast<int>(grid_->selectedPositions().size());
}

// ---- routing ----

std::span<const CommandRow<ItemCommands>> ItemCommands::commandRows() {
    using Items = ItemCommands;
    // The enable rules take no state of their own; each reads the object's current mode, selection
    // and view whenever it is asked.
    static constexpr auto always = [](const Items&) { return true; };
    static constexpr auto databaseItems = [](const Items& c) { return c.databaseMode(); };
    static constexpr auto oneDatabaseItem = [](const Items& c) {
        return c.databaseMode() && c.selectedCount() == 1;
    };
    // The grid's selection is invisible behind the picture view.
    static constexpr auto selectionOnVisibleGrid = [](const Items& c) {
        // Needs database mode, the grid in front (no picture shown) and at least one selected
        // position.
        return c.databaseMode() && !c.workspace_->pictureShown() && c.selectedCount() > 0;
    };
    // A row with a .last covers an id range and passes on the id it received, so one row serves
    // every entry of a submenu. Star entries map to a rating by offset: ID_SET_STAR_3 gives 3.
    static constexpr CommandRow<Items> kRows[] = {
        {.id = ID_ADD_TO_DB_FIRST,
         .last = ID_ADD_TO_DB_LAST,
         .enabled = always,
         .run = [](Items& c, int id) { c.addToDatabase(id); }},
        {.id = ID_SET_STAR_1,
         .last = ID_SET_STAR_5,
         .enabled = databaseItems,
         .run = [](Items& c, int id) { c.setStars(id - ID_SET_STAR_1 + 1); }},
        {.id = ID_CLEAR_HITS,
         .enabled = databaseItems,
         .run = [](Items& c, int) { c.clearHits(); }},
        {.id = ID_CREATE_CLASS,
         .enabled = oneDatabaseItem,
         .run = [](Items& c, int) { c.createLabel(true); }},
        {.id = ID_CREATE_ALBUM,
         .enabled = databaseItems,
         .run = [](Items& c, int) { c.createLabel(false); }},
        {.id = ID_DELETE_CLASS_FIRST,
         .last = ID_DELETE_CLASS_LAST,
         .enabled = oneDatabaseItem,
         .run = [](Items& c, int id) { c.deleteLabel(id); }},
        {.id = ID_DELETE_ALBUM_FIRST,
         .last = ID_DELETE_ALBUM_LAST,
         .enabled = oneDatabaseItem,
         .run = [](Items& c, int id) { c.deleteLabel(id); }},
        {.id = ID_EDIT_DELETE,
         .enabled = selectionOnVisibleGrid,
         .run = [](Items& c, int) { c.deleteItems(); }},
        {.id = ID_EDIT_COPY_TO,
         .enabled = selectionOnVisibleGrid,
         .run = [](Items& c, int) { c.copyItemsOut(); }},
    };
    // The array is static, so the returned span stays valid for the whole program.
    return kRows;
}

// ---- "&Add To Private DB" ----

void ItemCommands::fillAddToDbMenu(QMenu* submenu) {
    // The map is rebuilt from nothing each time, so entries of a database closed since the last
    // opening drop out.
    databaseMenu_.clear();
    if (databases_ != nullptr) {
        const int32_t count = databases_->openCount();
        // A count outside 0..kMaxDatabaseEntries leaves the map empty, as a missing list does;
        // then only the placeholder is shown.
        if (count >= 0 && count <= kMaxDatabaseEntries) {
            int32_t ids[kMaxDatabaseEntries];
            databases_->openIds(ids, kMaxDatabaseEntries);
            // Entry i gets command id ID_ADD_TO_DB_FIRST + i, and the walk stops at the first -1.
            // With ids {4, 7, -1, ...} and a count of 3, only FIRST→4 and FIRST+1→7 are made.
            for (int i = 0; i < count && ids[i] >= 0; ++i) {
                databaseMenu_.emplace_back(ID_ADD_TO_DB_FIRST + i, ids[i]);
            }
        }
    }
    // The map is empty whenever databases_ is null, so the list is only used here after it was
    // set.
    for (const auto& [id, slot] : databaseMenu_) {
        const std::optional<std::string> path = databases_->pathOf(slot);
        // A database with no known path is shown by its slot number.
        const QString text = path ? QString::fromUtf8(*path) : QStringLiteral("%1").arg(slot);
        frame_->addMenuCommand(submenu, id, text);
    }
    QAction* placeholder =
        frame_->addMenuCommand(submenu, ID_ADD_TO_DB_PLACEHOLDER, QLatin1String(kPlaceholderText));
    placeholder->setEnabled(false);
}

// Linear search over at most kMaxDatabaseEntries pairs, matching the id the frame passed to the
// add row.
int32_t ItemCommands::slotOfAddEntry(int id) const {
    for (const auto& [entry, slot] : databaseMenu_) {
        if (entry == id) return slot;
    }
    return -1;
}

// An empty selection does nothing. The document's source mode decides which kind of work list the
// dialog gets.
void ItemCommands::addToDatabase(int id) {
    const int32_t target = slotOfAddEntry(id);
    const std::vector<int32_t> positions = grid_->selectedPositions();
    if (positions.empty()) return;
    // Taken before the run, so the reload decision follows the mode the items came from.
    const bool fromDatabase = databaseMode();
    std::unique_ptr<CProgressAddToPrivDb> dialog;
    if (doc_->SourceMode() == kSourceFolder) {
        std::vector<std::string> paths;
        for (int32_t p : positions) {
            std::string path;
            // Any position without a file path ends the command before a dialog appears, so
            // nothing is added.
            if (doc_->FilePathAt(p, &path) != 0) return;
            paths.push_back(std::move(path));
        }
        dialog = std::make_unique<CProgressAddToPrivDb>(doc_->engine(), target, std::move(paths),
                                                        frame_);
    } else if (fromDatabase) {
        std::vector<std::pair<int32_t, int32_t>> items;
        for (int32_t p : positions) {
            int32_t slot = 0;
            int32_t item = 0;
            // For database items too, one failed lookup drops the whole run.
            if (doc_->ItemAt(p, &slot, &item) != 0) return;
            items.emplace_back(slot, item);
        }
        dialog = std::make_unique<CProgressAddToPrivDb>(doc_->engine(), target, std::move(items),
                                                        frame_);
    } else {
        // Other source modes have nothing to add and show no dialog.
        return;
    }
    // Modal run. Afterwards added() tells how many items went in; zero means no reload.
    dialog->exec();
    // The grid shows the database order: its positions follow the new items.
    if (fromDatabase && dialog->added() > 0) announceDatabaseList();
}

// ---- delete and copy out ----

bool ItemCommands::buildItemWork(std::vector<ItemWorkEntry>* work) const {
    // Each selected position becomes one entry with its slot and item id, plus its name when the
    // engine returns a positive length.
    for (int32_t p : grid_->selectedPositions()) {
        ItemWorkEntry entry;
        entry.position = p;
        if (doc_->ItemAt(p, &entry.slot, &entry.item_id) != 0) return false;
        blob_bytes name;
        const int length = doc_->engine()->engine_get_name(entry.slot, entry.item_id, &name);
        if (length > 0) {
            // When the engine has no name (length 0 or less), the entry keeps its default name.
            std::memcpy(entry.name, name.data(),
                        std::min(name.size(), sizeof entry.name - 1));  // keeps a terminator
            entry.name_length = length;
        }
        work->push_back(entry);
    }
    // An empty selection yields false, so neither caller shows a dialog.
    return !work->empty();
}

void ItemCommands::deleteItems() {
    std::vector<ItemWorkEntry> work;
    if (!buildItemWork(&work)) return;
    {
        // The dialog lives only in this block and is gone before the grid is told to reload.
        CProgressDelFromPrivDb dialog(doc_->engine(), std::move(work), frame_);
        dialog.exec();
    }
    // Sent after every run, whatever the dialog removed.
    announceDatabaseList();
}

void ItemCommands::copyItemsOut() {
    // The target folder and the policy are asked first. Cancelling builds no work list.
    CCopyToDlg ask(QLatin1String(kCopySource), frame_);
    if (ask.exec() != QDialog::Accepted) return;
    std::vector<ItemWorkEntry> work;
    if (!buildItemWork(&work)) return;
    // The policy index chosen in the dialog is turned into the value the copy run takes.
    CProgressCopyTo dialog(std::move(work), ask.targetFolder(),
                           CCopyToDlg::policyValue(ask.policyIndex()), frame_);
    // No reload message follows a copy.
    dialog.exec();
}

void ItemCommands::announceDatabaseList() {
    ListReadyNote note;
    note.kind = kListDatabase;
    // Without a hub nothing is sent.
    if (hub_ != nullptr) hub_->Send(MSG_LIST_READY, &note);
}

// ---- classes and albums ----

void ItemCommands::announceLabel(int32_t kind, bool klass, const std::string& name) {
    // The notice carries one name, copied up to the size of entry.name, so longer names are cut.
    // Both live on the stack and are only valid during the Send call.
    notice_name entry;
    std::memcpy(entry.name, name.data(), std::min<size_t>(name.size(), sizeof entry.name));
    label_notice notice;
    notice.kind = kind;
    // Exactly one of the class or album lists is filled, with a count of 1.
    if (klass) {
        notice.class_count = 1;
        notice.classes = &entry;
    } else {
        notice.album_count = 1;
        notice.albums = &entry;
    }
    if (hub_ != nullptr) hub_->Send(MSG_TAGS_CHANGED, &notice);
}

// Sets the document's current position to the one it already has, ignoring the result. Runs after
// each label change that was announced.
void ItemCommands::republishCurrent() {
    (void)doc_->SetCurrentPosition(doc_->CurrentPosition());
}

// The label goes on the first selected position only. Album creation does not require a single
// selection, so the rest of a larger selection is passed over.
void ItemCommands::createLabel(bool klass) {
    const std::vector<int32_t> positions = grid_->selectedPositions();
    if (positions.empty()) return;
    std::string name;
    // A cancelled name dialog ends the command.
    if (!CLabelNameDlg::ask(klass ? CLabelNameDlg::Kind::kClass : CLabelNameDlg::Kind::kAlbum,
                            frame_, &name)) {
        return;
    }
    int32_t slot = 0;
    int32_t item = 0;
    if (doc_->ItemAt(positions.front(), &slot, &item) != 0) return;
    const int result = klass ? doc_->AddToClass(slot, item, name.c_str())
                             : doc_->AddToAlbum(slot, item, name.c_str());
    if (result != 1) return;  // joined an existing name, or refused
    // Only a result of 1 announces the name and republishes the current item.
    announceLabel(kLabelsAdded, klass, name);
    republishCurrent();
}

// The id range tells a class from an album. The id must also match the kind of the cache filled by
// the last query, so an album id after a class query does nothing.
void ItemCommands::deleteLabel(int id) {
    const bool klass = id >= ID_DELETE_CLASS_FIRST && id <= ID_DELETE_CLASS_LAST;
    const int32_t kind = klass ? kLabelsOfClasses : kLabelsOfAlbums;
    if (labelMenu_.kind != kind) return;
    // Ids are matched against the cache, not computed, so an id past the cached count finds
    // nothing and nothing is removed.
    for (const auto& [command, index] : labelMenu_.commands) {
        if (command != id) continue;
        // The index was stored from 0..count-1 of the same names vector, so it stays within it.
        const std::string name = nameOf(labelMenu_.names[static_cast<size_t>(index)]);
        const int result = klass ? doc_->RemoveClass(labelMenu_.slot, name.c_str())
                                 : doc_->RemoveAlbum(labelMenu_.slot, name.c_str());
        // A negative result leaves everything as it was; zero or more announces the removal.
        if (result < 0) return;
        announceLabel(kLabelsRemoved, klass, name);
        republishCurrent();
        return;
    }
}

void ItemCommands::answerSelectionTags(selection_tags_query* query) {
    // Several checks return before the cache is touched, leaving the previous cache in place: a
    // null query, a kind other than classes or albums, a selection other than one item, or a
    // current position with no item.
    if (query == nullptr) return;
    const bool klass = query->kind == kLabelsOfClasses;
    if (!klass && query->kind != kLabelsOfAlbums) return;
    if (selectedCount() != 1) return;
    int32_t slot = 0;
    int32_t item = 0;
    // The item is looked up at the document's current position, not at the selected grid position.
    if (doc_->ItemAt(doc_->CurrentPosition(), &slot, &item) != 0) return;

    labelMenu_ = LabelMenuCache{};
    // kMaxLabels slots are given as room to the names query, and the buffer is cut to the count it
    // reports.
    std::vector<label_name> names(kMaxLabels);
    label_names_request request;
    request.slot = slot;
    request.kind = query->kind;
    if (klass) {
        request.class_room = kMaxLabels;
        request.classes = names.data();
    } else {
        request.album_room = kMaxLabels;
        request.albums = names.data();
    }
    // The names come back through the hub, written into names and counted in the request.
    if (hub_ != nullptr) hub_->Send(MSG_TAG_NAMES_QUERY, &request);
    const int32_t count = klass ? request.class_count : request.album_count;
    labelMenu_.slot = slot;
    labelMenu_.kind = query->kind;
    // A count outside 0..kMaxLabels keeps the slot and kind but no names or commands, so every
    // delete finds nothing.
    if (count < 0 || count > kMaxLabels) return;
    names.resize(static_cast<size_t>(count));
    labelMenu_.names = std::move(names);
    const int first = klass ? ID_DELETE_CLASS_FIRST : ID_DELETE_ALBUM_FIRST;
    // The i-th cached name is deleted by command id first + i.
    for (int i = 0; i < count; ++i) labelMenu_.commands.emplace_back(first + i, i);

    selection_tag* out = klass ? query->classes : query->albums;
    const int32_t room = klass ? query->class_room : query->album_room;
    int32_t written = 0;
    // Writes at most room tags, and none when the query gave no array. With 3 names and room 2,
    // ids first and first + 1 are handed out, while all 3 stay in the cache.
    for (; out != nullptr && written < room && written < count; ++written) {
        const label_name& name = labelMenu_.names[static_cast<size_t>(written)];
        selection_tag& tag = out[written];
        tag.command_id = first + written;
        std::memcpy(tag.name, name.name, sizeof tag.name);
        tag.length = name.length;
    }
    (klass ? query->class_count : query->album_count) = written;
}

// ---- stars and hits ----

void ItemCommands::setStars(int32_t stars) {
    // Each selected position is rated on its own; failures are counted and do not stop the loop.
    const std::vector<int32_t> positions = grid_->selectedPositions();
    int failed = 0;
    // Any nonzero result counts as one failure.
    for (int32_t p : positions) failed += doc_->SetStar(p, stars) != 0;
    reportUnsaved(failed, static_cast<int>(positions.size()));
}

void ItemCommands::clearHits() {
    const std::vector<int32_t> positions = grid_->selectedPositions();
    int failed = 0;
    // Counted the same way as setStars, calling CountHit with true for each selected position.
    for (int32_t p : positions) failed += doc_->CountHit(p, true) != 0;
    reportUnsaved(failed, static_cast<int>(positions.size()));
}

void ItemCommands::reportUnsaved(int failed, int total) {
    // With 5 selected and 2 refused, the box reads "2 of 5 items could not be changed in their
    // database.". No failures, or an empty selection, shows nothing.
    if (failed == 0) return;
    showMessageBox(QStringLiteral("%1 of %2 items could not be changed in their database.")
                       .arg(failed)
                       .arg(total));
}

}  // namespace lorvex
