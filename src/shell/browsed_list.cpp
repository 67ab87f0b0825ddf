/*
 * Gives the document one way to move over either the folder list or the engine's database item
 * order. The folder variant forwards each call to its FolderList, and the database variant
 * forwards each call to db_engine's order functions. Both turn a position into a PictureRef for
 * the preloader and into a status-bar name. The base class answers -1 to the queries that only one
 * kind of list serves.
 */
#include "shell/browsed_list.h"

#include <algorithm>
#include <cstring>

#include "browse/folder_list.h"
#include "engine/engine.h"

namespace lorvex {

namespace {

// One byte of a kMaxPath buffer stays for the terminator; longer paths are refused, never cut.
constexpr size_t kMaxFullPath = kMaxPath - 1;  // 259 characters

}  // namespace

// Defaults for the list kind that has no such data, so callers can ask without knowing which list
// is active.
int BrowsedList::folder_path(char*, size_t) const {
    return -1;
}

int BrowsedList::name_at(int, char*, size_t) const {
    return -1;
}

int BrowsedList::file_path_at(int, std::string*) const {
    return -1;
}

int BrowsedList::item_at(int, int32_t*, int32_t*) const {
    return -1;
}

// ---- the folder list ----

int FolderBrowsedList::count() const {
    return list_->Count();
}

int FolderBrowsedList::sorted_count() const {
    return list_->SortedCount();
}

int FolderBrowsedList::current() const {
    return list_->Current();
}

int FolderBrowsedList::set_current(int position) {
    return list_->SetCurrent(position);
}

int FolderBrowsedList::next() {
    return list_->Next();
}

int FolderBrowsedList::previous() {
    return list_->Previous();
}

void FolderBrowsedList::first() {
    (void)list_->First();  // -1 only without a list, where there is nothing to move
}

void FolderBrowsedList::last() {
    (void)list_->Last();
}

void FolderBrowsedList::set_key(int32_t key) {
    list_->SetKey(key);
}

void FolderBrowsedList::set_direction(bool forward) {
    if (forward) {
        list_->SetForward();
    } else {
        list_->SetReverse();
    }
}

bool FolderBrowsedList::picture_at(int position, PictureRef* ref) const {
    *ref = PictureRef{};
    std::string path;
    // A failed lookup and an over-long path both yield false and no picture for that position.
    if (file_path_at(position, &path) != 0 || path.size() > kMaxFullPath) return false;
    ref->valid = 1;
    ref->kind = kRefFile;
    // No terminator is copied; path_length alone marks where the path ends, as same_picture
    // compares it.
    std::memcpy(ref->path, path.data(), path.size());
    ref->path_length = static_cast<int32_t>(path.size());
    return true;
}

std::string FolderBrowsedList::status_name(int position) const {
    char name[kMaxPath] = {};
    (void)name_at(position, name, sizeof(name));
    // Forces a terminator even if name_at failed or filled the whole buffer; a failure gives an
    // empty name.
    name[kMaxPath - 1] = '\0';
    return name;
}

int FolderBrowsedList::folder_path(char* buffer, size_t size) const {
    return list_->FolderPath(buffer, size);
}

int FolderBrowsedList::name_at(int position, char* buffer, size_t size) const {
    return list_->NameAt(position, buffer, size);
}

int FolderBrowsedList::file_path_at(int position, std::string* path) const {
    char full[kMaxPath] = {};
    if (list_->FullPathAt(position, full, sizeof(full)) != 0) return -1;
    // Same guard: the string built next never reads past the 260-byte buffer.
    full[kMaxPath - 1] = '\0';
    *path = full;
    return 0;
}

// ---- the database order ----

int DatabaseBrowsedList::count() const {
    return engine_->engine_order_count();
}

int DatabaseBrowsedList::sorted_count() const {
    // The database order has no separate unsorted count, so both counts are the order's.
    return engine_->engine_order_count();
}

int DatabaseBrowsedList::current() const {
    return engine_->engine_order_current();
}

int DatabaseBrowsedList::set_current(int position) {
    const int result = engine_->engine_order_set_current(position);
    int32_t slot = 0;
    int32_t item_id = 0;
    // Item information is published only when the engine accepted the move and the position still
    // maps to an item.
    if (result == 0 && item_at(position, &slot, &item_id) == 0) {
        // The panes show the item's information; a failed announcement
        // leaves them as they were and the move stands.
        (void)engine_->engine_publish_item_info(slot, item_id);
    }
    return result;
}

int DatabaseBrowsedList::next() {
    // Reports 0 whatever the engine's move did, as a move at the end is a no-op.
    engine_->engine_order_next();
    return 0;
}

int DatabaseBrowsedList::previous() {
    engine_->engine_order_previous();
    return 0;
}

void DatabaseBrowsedList::first() {
    engine_->engine_order_first();
}

void DatabaseBrowsedList::last() {
    engine_->engine_order_last();
}

void DatabaseBrowsedList::set_key(int32_t key) {
    engine_->engine_set_sort_key(key);
}

void DatabaseBrowsedList::set_direction(bool forward) {
    if (forward) {
        engine_->engine_set_forward();
    } else {
        engine_->engine_set_reverse();
    }
}

bool DatabaseBrowsedList::picture_at(int position, PictureRef* ref) const {
    *ref = PictureRef{};
    int32_t slot = 0;
    int32_t item_id = 0;
    if (item_at(position, &slot, &item_id) != 0) return false;
    ref->valid = 1;
    ref->kind = kRefDatabase;
    ref->db_slot = slot;
    ref->item_id = item_id;
    return true;
}

std::string DatabaseBrowsedList::status_name(int position) const {
    int32_t slot = 0;
    int32_t item_id = 0;
    blob_bytes record;
    if (item_at(position, &slot, &item_id) != 0 ||
        engine_->engine_get_name(slot, item_id, &record) <= 0) {
        return std::string();
    }
    // The name record as far as its first NUL, at most 259 bytes.
    const size_t length = std::min(record.size(), kMaxPath - 1);
    const auto* bytes = reinterpret_cast<const char*>(record.data());
    // strnlen stops at the first NUL within 259 bytes, so a record of "a.jpg" followed by NUL
    // padding yields "a.jpg".
    return std::string(bytes, strnlen(bytes, length));
}

int DatabaseBrowsedList::item_at(int position, int32_t* db_slot, int32_t* item_id) const {
    order_triple triple;
    // Either output pointer may be null for a caller that needs only the other.
    if (engine_->engine_order_at(position, &triple) != 0) return -1;
    if (db_slot != nullptr) *db_slot = triple.slot;
    if (item_id != nullptr) *item_id = triple.item_id;
    return 0;
}

}  // namespace lorvex
