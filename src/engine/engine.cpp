// The engine keeps one engine_slot per database slot. Item records are
// copies of the store's rows; every edit goes to the store first and to the
// copy only when the store took it, so the copy never claims what the file
// does not hold. Class and album tables are kept byte for byte as stored and
// are replaced in the store as a whole, in one transaction with the item
// rows the same edit changes.
//
// Locking: mutex_ guards the slots, the order and the sort state. The
// user-interface thread holds it while it changes an index or reads the
// store for an edit; the thumbnail loader and the preloader take it only to
// look into or fill a cache, and read the store without it. The lock is
// never held across a hub Send: notices are built as copies under the lock
// and sent after it is released.

#include "engine/engine.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/internal/engine_store.h"
#include "engine/labels.h"
#include "engine/transfer.h"

namespace lorvex {

namespace {

// Picks the slot's class table for klass and its album table for any other kind. table_of,
// bits_of, key_of and write_bits all make this same two-way choice, so each edit below runs the
// class and album cases through one path.
label_table& table_of(engine_slot& slot, label_kind kind) {
    return kind == label_kind::klass ? slot.class_table : slot.album_table;
}

// Returns the item's four membership words for that kind. A label's position in its table is the
// bit number it sets in these words.
uint32_t* bits_of(item_record& item, label_kind kind) {
    return kind == label_kind::klass ? item.classes : item.albums;
}

// The store key under which the whole table of that kind is kept and replaced as one record.
int32_t key_of(label_kind kind) {
    return kind == label_kind::klass ? kKeyClassTable : kKeyAlbumTable;
}

// Writes an item's four membership words of the given kind to the store and returns the store's
// status; nonzero means the store did not take them.
int write_bits(int32_t slot, label_kind kind, const uint32_t words[4], int32_t item_id) {
    return kind == label_kind::klass ? engine_store::set_classes(slot, words, item_id)
                                     : engine_store::set_albums(slot, words, item_id);
}

// Reads a class or album table record into table; false when it is missing,
// not exactly one table long, or its counts are out of range.
bool read_label_table(int32_t slot, int32_t key, label_table* table) {
    std::vector<uint8_t> bytes;
    // A missing record makes engine_load_slot give up on the slot.
    if (!engine_store::read_record(slot, key, &bytes)) return false;
    // The size is checked before the memcpy, so a short or long record can neither overrun nor
    // only partly fill the local table.
    if (bytes.size() != sizeof(label_table)) return false;
    label_table loaded;
    std::memcpy(&loaded, bytes.data(), sizeof(label_table));
    // The record is decoded into a local first, so *table is left as it was when the counts are
    // out of range.
    if (!label_table_usable(loaded)) return false;
    *table = loaded;
    return true;
}

// Deciphered thumbnails are overwritten before their memory is freed.
void wipe_blobs(const paged_index<blob_bytes>& cache) {
    // Callers run this just before create or destroy replaces the cache, while the blobs are still
    // held by it.
    cache.for_each([](int32_t, blob_bytes& blob) {
        if (!blob.empty()) explicit_bzero(blob.data(), blob.size());
    });
}

}  // namespace

// The slot array and the filter state each live in one heap block, owned by the engine for its
// whole life.
db_engine::db_engine(MessageHub* hub)
    : hub_(hub),
      slots_(std::make_unique<std::array<engine_slot, kEngineSlots>>()),
      filter_(std::make_unique<engine_filter_state>()) {
    // The receiver forwards hub messages to OnMessage. It is registered only when a hub was given;
    // without one, send drops every notice.
    receiver_ = std::make_unique<ForwardingReceiver<db_engine>>(this, &db_engine::OnMessage);
    if (hub_ != nullptr) (void)hub_->Register(receiver_.get());
}

db_engine::~db_engine() {
    // The receiver is unregistered before it is destroyed, so the hub no longer holds it once it
    // is freed.
    if (hub_ != nullptr) (void)hub_->Unregister(receiver_.get());
    receiver_.reset();
}

void db_engine::send(uint32_t code, void* record) {
    if (hub_ != nullptr) hub_->Send(code, record);
}

void db_engine::OnMessage(uint32_t code, void* record) {
    // Every handled message needs a record, so a null record is ignored whatever the code.
    if (record == nullptr) return;
    switch (code) {
        case MSG_DB_OPEN:
            (void)engine_load_slot(static_cast<const slot_request*>(record)->slot);
            break;
        case MSG_DB_CLOSE:
            (void)engine_unload_slot(static_cast<const slot_request*>(record)->slot);
            break;
        case MSG_FILTER: {
            const auto* request = static_cast<const filter_request*>(record);
            // Filter and label-name requests are checked for their magic here as well as in the
            // handler, so a record of another shape is dropped before dispatch.
            if (request->magic == kFilterRequestMagic) (void)engine_filter(request);
            break;
        }
        case MSG_TAG_NAMES_QUERY: {
            auto* request = static_cast<label_names_request*>(record);
            if (request->magic == kLabelNamesMagic) (void)engine_label_names(request);
            break;
        }
        case MSG_MEMBERSHIP_SET:
            (void)engine_set_membership(static_cast<const membership_request*>(record));
            break;
        case MSG_ITEM_ADD:
            (void)engine_handle_add(this, static_cast<const add_request*>(record));
            break;
        case MSG_ITEM_DELETE:
            (void)engine_handle_delete(this, static_cast<const delete_request*>(record));
            break;
        case MSG_ITEM_EXPORT:
            (void)engine_handle_export(static_cast<const export_request*>(record));
            break;
        default:
            break;
    }
}

// ---- Loading and unloading ------------------------------------------------

int db_engine::engine_load_slot(int32_t slot) {
    if (!slot_ok(slot)) return -1;
    // The store's next item id sizes the item, thumbnail and name indexes of the slot.
    int32_t next_id = 0;
    std::vector<notice_name> classes(kMaxLabels), albums(kMaxLabels);
    label_notice notice;
    notice.kind = kLabelsAdded;
    {
        std::lock_guard lock(mutex_);
        slot_state_[slot] = kSlotOpen;
        engine_slot& s = (*slots_)[slot];
        // Bumping the generation makes any read_through_cache miss that began before this load
        // drop its blob instead of caching bytes from the previous database.
        ++s.generation;
        next_id = engine_store::next_item_id(slot);
        s.items.create(next_id);
        // The old thumbnails are zeroed before create replaces the index that holds them.
        wipe_blobs(s.thumbnails);
        s.thumbnails.create(next_id);
        s.names.create(next_id);
        // The tables are cleared before they are read, so a failed read leaves empty tables, not
        // those of the database that was open before.
        s.class_table = label_table{};
        s.album_table = label_table{};
        label_table class_table{}, album_table{};
        // On a failed table read the function returns -1 from inside the lock; the slot stays
        // marked open with empty indexes and tables, and no notice or list is sent.
        if (!read_label_table(slot, kKeyClassTable, &class_table)) return -1;
        if (!read_label_table(slot, kKeyAlbumTable, &album_table)) return -1;
        s.class_table = class_table;
        s.album_table = album_table;
        // Names are collected into local vectors under the lock, and the notice is pointed at them
        // and sent only after the lock is released.
        notice.class_count = label_collect_notice(s.class_table, classes.data());
        notice.album_count = label_collect_notice(s.album_table, albums.data());
    }
    notice.classes = classes.data();
    notice.albums = albums.data();
    // The notice points into local vectors, so its names are valid only for the duration of Send.
    send(MSG_TAGS_CHANGED, &notice);

    std::vector<item_record> rows;
    // The upper bound is one past next_id, capped at INT32_MAX so the +1 cannot overflow. For
    // example, next_id 41 queries 0 to 42, a negative next_id queries 0 to 1, and INT32_MAX - 1
    // queries up to INT32_MAX.
    const int32_t high = next_id >= std::numeric_limits<int32_t>::max() - 1
                             ? std::numeric_limits<int32_t>::max()
                             : std::max(next_id, 0) + 1;
    // At most kItemsPerLoad rows are indexed. A failed query leaves the index empty, but the order
    // is still rebuilt and the list notice still sent.
    if (engine_store::query_range(slot, 0, high, kItemsPerLoad, &rows)) index_rows(slot, rows);
    engine_refresh();
    return 0;
}

int db_engine::engine_unload_slot(int32_t slot) {
    if (!slot_ok(slot)) return -1;
    // The removal notice is built from the tables before they are cleared, so receivers learn
    // which names go away.
    std::vector<notice_name> classes(kMaxLabels), albums(kMaxLabels);
    label_notice notice;
    notice.kind = kLabelsRemoved;
    {
        std::lock_guard lock(mutex_);
        const engine_slot& s = (*slots_)[slot];
        notice.class_count = label_collect_notice(s.class_table, classes.data());
        notice.album_count = label_collect_notice(s.album_table, albums.data());
    }
    notice.classes = classes.data();
    notice.albums = albums.data();
    // The notice goes out between the two locked sections, while the slot is still open and its
    // tables are intact.
    send(MSG_TAGS_CHANGED, &notice);
    bool forgot = false;
    {
        std::lock_guard lock(mutex_);
        engine_slot& s = (*slots_)[slot];
        s.class_table = label_table{};
        s.album_table = label_table{};
        s.items.destroy();
        wipe_blobs(s.thumbnails);
        s.thumbnails.destroy();
        s.names.destroy();
        // This second generation bump stops any cache fill still in flight from storing into the
        // destroyed indexes.
        ++s.generation;
        // Once this slot's tables are gone, ticked filter names that no open slot holds any more
        // are unticked.
        forgot = forget_withdrawn_filter_names_locked();
    }
    // The order is rebuilt while the slot is still marked open, but its index is now empty, so it
    // adds no triples.
    engine_refresh();
    {
        std::lock_guard lock(mutex_);
        // Until this point read_through_cache and engine_get_data still accept the slot, because
        // they check only its state.
        slot_state_[slot] = kSlotClosed;
    }
    // The other databases were listed through a tick that is gone now.
    if (forgot) (void)reload_filtered();
    return 0;
}

// ---- Names and item information ---------------------------------------------

int db_engine::engine_label_names(label_names_request* request) {
    if (request == nullptr || request->magic != kLabelNamesMagic) return -1;
    if (!slot_ok(request->slot)) return -1;
    std::lock_guard lock(mutex_);
    const engine_slot& s = (*slots_)[request->slot];
    // The kind picks which of the caller's arrays is filled, using the room the caller gave. An
    // unknown kind returns -1 with no count written.
    if (request->kind == kLabelsOfClasses) {
        if (request->classes == nullptr) return -1;
        request->class_count =
            label_copy_names(s.class_table, request->classes, request->class_room);
        return 0;
    }
    if (request->kind == kLabelsOfAlbums) {
        if (request->albums == nullptr) return -1;
        request->album_count =
            label_copy_names(s.album_table, request->albums, request->album_room);
        return 0;
    }
    return -1;
}

int db_engine::engine_publish_item_info(int32_t slot, int32_t item_id) {
    if (!slot_ok(slot)) return -1;
    // The notice is heap-allocated, filled under the lock and freed on return after Send, so the
    // lock is not held while it is sent.
    auto notice = std::make_unique<item_info_notice>();
    {
        std::lock_guard lock(mutex_);
        engine_slot& s = (*slots_)[slot];
        const item_record* item = s.items.look_up(item_id);
        // For an item not in the index, nothing is sent.
        if (item == nullptr) return -1;
        notice->class_count = label_fill_info(s.class_table, item->classes, notice->classes);
        notice->album_count = label_fill_info(s.album_table, item->albums, notice->albums);
        notice->valid = 1;
        notice->size = item->size;
        notice->date = item->date;
        notice->star = item->star;
        notice->hits = item->hits;
    }
    send(MSG_ITEM_INFO, notice.get());
    return 0;
}

// ---- Thumbnails, names, data --------------------------------------------------

// Puts rows read from the store into the slot's item index. A row whose id
// cannot be indexed (damaged file) is passed over.
void db_engine::index_rows(int32_t slot, const std::vector<item_record>& rows) {
    std::lock_guard lock(mutex_);
    engine_slot& s = (*slots_)[slot];
    // Each row is copied into its own heap record, and the lock is held for the whole batch, so a
    // rebuild of the order sees either none or all of these rows.
    for (const item_record& row : rows) {
        (void)s.items.store(row.id, std::make_unique<item_record>(row));
    }
}

// Reads through one of a slot's caches: a hit is copied under the lock; a
// miss reads the store without it and is cached only if the slot was not
// reloaded meanwhile.
int db_engine::read_through_cache(int32_t slot, int32_t item_id,
                                  paged_index<blob_bytes> engine_slot::*cache,
                                  bool (*read)(int32_t, int32_t, std::vector<uint8_t>*),
                                  blob_bytes* out) {
    // Item ids are positive, so 0 and negative ids are refused before any lock is taken.
    if (!slot_ok(slot) || out == nullptr || item_id <= 0) return -1;
    uint64_t generation = 0;
    {
        std::lock_guard lock(mutex_);
        if (slot_state_[slot] != kSlotOpen) return -1;
        engine_slot& s = (*slots_)[slot];
        // A hit hands back a copy, so the caller's bytes survive a later wipe or replacement of
        // the cached blob.
        if (const blob_bytes* cached = (s.*cache).look_up(item_id)) {
            *out = *cached;
            return static_cast<int>(out->size());
        }
        // The generation is remembered so the second locked section can tell whether the slot was
        // reloaded or unloaded during the store read.
        generation = s.generation;
    }
    blob_bytes blob;
    // The store read runs without the lock, so a slow read does not hold up the user-interface
    // thread.
    if (!read(slot, item_id, &blob)) return -1;
    {
        std::lock_guard lock(mutex_);
        engine_slot& s = (*slots_)[slot];
        // The blob is cached only when the slot is still open, still at the same generation, and
        // nobody cached this id meanwhile. Example: the loader and the preloader both miss id 7
        // and both read it; the first to relock stores its copy, and the second just returns its
        // own.
        if (slot_state_[slot] == kSlotOpen && s.generation == generation &&
            (s.*cache).look_up(item_id) == nullptr) {
            (void)(s.*cache).store(item_id, std::make_unique<blob_bytes>(blob));
        }
    }
    *out = std::move(blob);
    // The result is the byte count, so an empty blob that was read successfully gives 0 rather
    // than -1.
    return static_cast<int>(out->size());
}

int db_engine::engine_get_thumbnail(int32_t slot, int32_t item_id, blob_bytes* out) {
    return read_through_cache(slot, item_id, &engine_slot::thumbnails,
                              &engine_store::read_thumbnail, out);
}

int db_engine::engine_get_name(int32_t slot, int32_t item_id, blob_bytes* out) {
    // A name is the store record whose key is the item id, read with the same read_record used for
    // label tables.
    return read_through_cache(slot, item_id, &engine_slot::names, &engine_store::read_record, out);
}

// The caller must hold mutex_. Unlike read_through_cache, this reads the store under the lock and
// caches every successful read. The returned pointer stays valid only while the lock is held and
// the entry is not replaced.
const blob_bytes* db_engine::cached_name_locked(int32_t slot, int32_t item_id) {
    engine_slot& s = (*slots_)[slot];
    if (const blob_bytes* cached = s.names.look_up(item_id)) return cached;
    blob_bytes name;
    if (!engine_store::read_record(slot, item_id, &name)) return nullptr;
    // If the index refuses the entry, null is returned, and the order falls back to the empty
    // name.
    if (s.names.store(item_id, std::make_unique<blob_bytes>(std::move(name))) != 0) {
        return nullptr;
    }
    return s.names.look_up(item_id);
}

int db_engine::engine_get_data(int32_t slot, int32_t item_id, uint8_t** data, uint32_t* length) {
    if (!slot_ok(slot) || data == nullptr || length == nullptr || item_id <= 0) return -1;
    {
        std::lock_guard lock(mutex_);
        // Only the open check is made under the lock; the data read itself runs without it.
        if (slot_state_[slot] != kSlotOpen) return -1;
    }
    *data = nullptr;
    *length = 0;
    // A zero status with a null buffer also counts as failure. Any buffer is released through the
    // store and the outputs are reset, so the caller sees null and 0 on every failure.
    if (engine_store::read_data(slot, item_id, data, length) != 0 || *data == nullptr) {
        engine_store::free_buffer(*data);
        *data = nullptr;
        *length = 0;
        return -1;
    }
    return 0;
}

void db_engine::engine_free_data(uint8_t* data) {
    // Buffers from engine_get_data were allocated by the store and must go back through this call.
    engine_store::free_buffer(data);
}

// ---- Class, album, star and hit edits ----------------------------------------

int db_engine::add_to_label(int32_t slot, int32_t item_id, const char* name, label_kind kind) {
    // Returns 0 when the name already existed, 1 when a new label was created for it, and -1
    // otherwise.
    if (!slot_ok(slot) || name == nullptr) return -1;
    // The limit is one past the maximum, so a name of exactly kLabelNameSize passes, while a
    // longer or unterminated one costs at most kLabelNameSize + 1 bytes to measure and is refused.
    const size_t length = strnlen(name, kLabelNameSize + 1);
    if (length == 0 || length > kLabelNameSize) return -1;
    std::lock_guard lock(mutex_);
    engine_slot& s = (*slots_)[slot];
    label_table& table = table_of(s, kind);
    // A table whose capacity is not kMaxLabels, such as the zeroed table of a closed slot, takes
    // no edits.
    if (table.capacity != kMaxLabels) return -1;
    const int match = label_find_name(table, name, length);
    // An existing name keeps its position; a new one takes the first free position; a full table
    // gives -1.
    const int position = match >= 0 ? match : label_find_free(table);
    if (position < 0) return -1;
    item_record* item = s.items.look_up(item_id);
    if (item == nullptr) return -1;

    uint32_t bits[4];
    // The bits are changed in a copy, so the in-memory record keeps its old words if the store
    // refuses the write.
    std::memcpy(bits, bits_of(*item, kind), sizeof(bits));
    membership_set(bits, position, true);
    // For an existing label only the item's words change, with one store write and no transaction.
    if (match >= 0) {
        if (write_bits(slot, kind, bits, item_id) != 0) return -1;
        std::memcpy(bits_of(*item, kind), bits, sizeof(bits));
        return 0;
    }

    // The new entry is built in a copy of the table; the live table changes only after the commit
    // succeeds.
    auto created = std::make_unique<label_table>(table);
    label_entry& entry = created->entries[position];
    entry = label_entry{};
    // The entry's id is its position ORed with kLabelIdBase.
    entry.id = position | kLabelIdBase;
    entry.checksum = name_checksum(name, length);
    std::memcpy(entry.name, name, length);
    created->used = label_count_used(*created);
    // The item's bits and the whole new table are written inside one transaction, and it is
    // committed only when both writes succeed.
    engine_store::transaction txn(slot);
    if (!txn.active()) return -1;
    if (write_bits(slot, kind, bits, item_id) != 0) return -1;
    if (engine_store::replace_record(slot, key_of(kind), created.get(), sizeof(label_table)) != 0) {
        return -1;
    }
    if (txn.commit() != 0) return -1;
    std::memcpy(bits_of(*item, kind), bits, sizeof(bits));
    // The item and the table copy are updated only after the commit, which keeps memory from
    // claiming what the store does not hold.
    table = *created;
    return 1;
}

int db_engine::remove_label(int32_t slot, const char* name, label_kind kind) {
    if (!slot_ok(slot) || name == nullptr) return -1;
    const size_t length = strnlen(name, kLabelNameSize + 1);
    if (length == 0 || length > kLabelNameSize) return -1;
    bool ticked = false;
    // remove_label_locked takes the lock itself and releases it before reload_filtered runs, since
    // reload_filtered locks mutex_ once for each slot.
    const int position = remove_label_locked(slot, name, length, kind, &ticked);
    // The grid was filtered through the name: its items match differently now.
    if (position >= 0 && ticked) (void)reload_filtered();
    return position;
}

int db_engine::remove_label_locked(int32_t slot, const char* name, size_t length, label_kind kind,
                                   bool* ticked) {
    std::lock_guard lock(mutex_);
    engine_slot& s = (*slots_)[slot];
    label_table& table = table_of(s, kind);
    if (table.capacity != kMaxLabels) return -1;
    const int position = label_find_name(table, name, length);
    // A name not in this slot's table gives -1, and no transaction is opened.
    if (position < 0) return -1;
    const engine_filter_state& f = *filter_;
    const bool klass = kind == label_kind::klass;
    const filter_entry* entries = klass ? f.class_entries : f.album_entries;
    const int32_t entry_count = std::clamp(klass ? f.class_count : f.album_count, 0, kMaxLabels);
    // ticked becomes true when any selected filter entry names the label being removed, matched by
    // checksum, name and length; the loop stops at the first such entry.
    for (int32_t i = 0; i < entry_count && !*ticked; ++i) {
        const filter_entry& e = entries[i];
        *ticked = e.selected != 0 && label_find_identity(table, e.checksum, e.name,
                                                         filter_entry_length(e)) == position;
    }

    // The entry is cleared in a copy of the table, and used is recounted from that copy.
    auto reduced = std::make_unique<label_table>(table);
    reduced->entries[position] = label_entry{};
    reduced->used = label_count_used(*reduced);
    // The items of the index that hold the bit, with their new words.
    std::vector<std::pair<item_record*, std::array<uint32_t, 4>>> changed;
    // Changes are collected first, as pointers into the index with their new words, so nothing in
    // memory changes before the store commits.
    s.items.for_each([&](int32_t, item_record& item) {
        uint32_t* bits = bits_of(item, kind);
        if (!membership_has(bits, position)) return;
        std::array<uint32_t, 4> words{bits[0], bits[1], bits[2], bits[3]};
        membership_set(words.data(), position, false);
        changed.emplace_back(&item, words);
    });

    engine_store::transaction txn(slot);
    if (!txn.active()) return -1;
    // The reduced table and each changed item's words go into one transaction; any refused write
    // returns -1 before the commit.
    if (engine_store::replace_record(slot, key_of(kind), reduced.get(), sizeof(label_table)) != 0) {
        return -1;
    }
    for (const auto& [item, words] : changed) {
        if (write_bits(slot, kind, words.data(), item->id) != 0) return -1;
    }
    if (txn.commit() != 0) return -1;
    // The table and the items' words are updated in memory only after the commit succeeds.
    table = *reduced;
    for (const auto& [item, words] : changed) {
        std::memcpy(bits_of(*item, kind), words.data(), sizeof(uint32_t) * 4);
    }
    (void)forget_withdrawn_filter_names_locked();
    return position;
}

int db_engine::engine_add_to_class(int32_t slot, int32_t item_id, const char* name) {
    return add_to_label(slot, item_id, name, label_kind::klass);
}
int db_engine::engine_add_to_album(int32_t slot, int32_t item_id, const char* name) {
    return add_to_label(slot, item_id, name, label_kind::album);
}
int db_engine::engine_remove_class(int32_t slot, const char* name) {
    return remove_label(slot, name, label_kind::klass);
}
int db_engine::engine_remove_album(int32_t slot, const char* name) {
    return remove_label(slot, name, label_kind::album);
}

int db_engine::engine_set_star_hit(int32_t slot, int32_t item_id, const star_hit_request& request) {
    if (!slot_ok(slot)) return -1;
    std::lock_guard lock(mutex_);
    item_record* item = (*slots_)[slot].items.look_up(item_id);
    if (item == nullptr) return -1;
    // A nonzero hit takes precedence: star is then ignored, even when set_star is also nonzero.
    if (request.hit != 0) {
        int32_t hits = item->hits;
        if (request.hit_operation == kHitAddOne) {
            // Adding one stops at INT32_MAX. Any hit_operation other than add or reset writes back
            // the count unchanged.
            hits = hits == std::numeric_limits<int32_t>::max() ? hits : hits + 1;
        } else if (request.hit_operation == kHitReset) {
            hits = 0;
        }
        if (engine_store::set_hit(slot, hits, item_id) != 0) return -1;
        item->hits = hits;
        return 0;
    }
    // When neither hit nor set_star is set, nothing is written and 0 is returned.
    if (request.set_star != 0) {
        if (engine_store::set_star(slot, request.star, item_id) != 0) return -1;
        item->star = request.star;
    }
    return 0;
}

// ---- Order ------------------------------------------------------------------

void db_engine::load_names_for_order_locked(std::vector<const uint8_t*>* names) {
    // Items whose name cannot be read point at this zeroed record rather than at null, so the sort
    // always has kNameRecordSize bytes to compare.
    static const uint8_t kNoName[kNameRecordSize] = {};
    names->clear();
    names->reserve(order_.triples.size());
    for (const order_triple& t : order_.triples) {
        const blob_bytes* name = cached_name_locked(t.slot, t.item_id);
        // Name records are 260 bytes; a shorter one compares as if padded.
        if (name != nullptr && name->size() < kNameRecordSize) {
            // The padded copy is stored in place of the short one, so later sorts find it already
            // at full length; the pointer is then fetched again from the index.
            auto padded = std::make_unique<blob_bytes>(*name);
            padded->resize(kNameRecordSize, 0);
            (void)(*slots_)[t.slot].names.store(t.item_id, std::move(padded));
            name = (*slots_)[t.slot].names.look_up(t.item_id);
        }
        // The pointers run parallel to order_.triples and are valid only while the caller holds
        // the lock.
        names->push_back(name != nullptr ? name->data() : kNoName);
    }
}

void db_engine::rebuild_order_locked() {
    size_t total = 0;
    // The open slots' items are counted first, so the triple vector is allocated once.
    for (int slot = 0; slot < kEngineSlots; ++slot) {
        if (slot_state_[slot] == kSlotOpen) total += (*slots_)[slot].items.occupied();
    }
    order_.triples.clear();
    order_.triples.reserve(total);
    for (int slot = 0; slot < kEngineSlots; ++slot) {
        if (slot_state_[slot] != kSlotOpen) continue;
        (*slots_)[slot].items.for_each([&](int32_t id, const item_record& item) {
            // Each triple carries the item's sort key for the current sort code, its slot and its
            // id.
            order_.triples.push_back({order_key_of(item, sort_key_code_), slot, id});
        });
    }
    const int32_t count = order_.count();
    if (sort_key_code_ == SORT_NAME) {
        std::vector<const uint8_t*> names;
        load_names_for_order_locked(&names);
        // Sorting by name compares the parallel name records rather than the key in the triples.
        order_sort_by_name(order_.triples.data(), names.data(), 0, count - 1);
    } else {
        order_sort_by_key(order_.triples.data(), 0, count - 1);
    }
    // Reverse order is the ascending sort turned end for end.
    if (direction_ == kSortReverse) order_reverse(order_.triples.data(), count);
    // Every rebuild moves the current position back to the first item.
    order_.current = 0;
}

void db_engine::engine_rebuild_order() {
    std::lock_guard lock(mutex_);
    rebuild_order_locked();
}

void db_engine::engine_refresh() {
    // The order is rebuilt under the lock, and the list notice is sent after the lock is released.
    engine_rebuild_order();
    ListReadyNote note;
    note.kind = kListDatabase;
    send(MSG_LIST_READY, &note);
}

void db_engine::engine_set_sort_key(int32_t sort_key_code) {
    {
        std::lock_guard lock(mutex_);
        // The setting changes under the lock; the refresh runs outside it because it sends a
        // notice.
        sort_key_code_ = sort_key_code;
    }
    engine_refresh();
}

void db_engine::engine_set_forward() {
    {
        std::lock_guard lock(mutex_);
        direction_ = kSortForward;
    }
    engine_refresh();
}

void db_engine::engine_set_reverse() {
    {
        std::lock_guard lock(mutex_);
        direction_ = kSortReverse;
    }
    engine_refresh();
}

int32_t db_engine::engine_sort_key() const {
    std::lock_guard lock(mutex_);
    return sort_key_code_;
}

int32_t db_engine::engine_direction() const {
    std::lock_guard lock(mutex_);
    return direction_;
}

int32_t db_engine::engine_order_count() const {
    std::lock_guard lock(mutex_);
    return order_.count();
}

int db_engine::engine_order_at(int32_t position, order_triple* out) const {
    if (out == nullptr) return -1;
    std::lock_guard lock(mutex_);
    // Positions outside 0 to count - 1 are refused, which includes every position when the order
    // is empty.
    if (position < 0 || position >= order_.count()) return -1;
    *out = order_.triples[static_cast<size_t>(position)];
    return 0;
}

std::vector<order_triple> db_engine::engine_order_snapshot() const {
    std::lock_guard lock(mutex_);
    // The whole order is returned as a copy, so the caller can walk it without holding the lock.
    return order_.triples;
}

int32_t db_engine::engine_order_current() const {
    std::lock_guard lock(mutex_);
    return order_.current;
}

int db_engine::engine_order_set_current(int32_t position) {
    std::lock_guard lock(mutex_);
    if (position < 0 || position >= order_.count()) return -1;
    order_.current = position;
    return 0;
}

void db_engine::engine_order_previous() {
    std::lock_guard lock(mutex_);
    if (order_.current > 0) --order_.current;
}

void db_engine::engine_order_next() {
    std::lock_guard lock(mutex_);
    // Next stops at the last position, and previous stops at 0.
    if (order_.current + 1 < order_.count()) ++order_.current;
}

void db_engine::engine_order_first() {
    std::lock_guard lock(mutex_);
    order_.current = 0;
}

void db_engine::engine_order_last() {
    std::lock_guard lock(mutex_);
    // With 0 or 1 triples the current position is 0; for example, with 5 it becomes 4.
    order_.current = order_.count() < 2 ? 0 : order_.count() - 1;
}

// ---- Filter and membership ----------------------------------------------------

int db_engine::engine_filter(const filter_request* request) {
    if (request == nullptr || request->magic != kFilterRequestMagic) return -1;
    engine_filter_state& f = *filter_;
    switch (request->kind) {
        case kFilterClass:
        case kFilterAlbum: {
            const bool klass = request->kind == kFilterClass;
            const filter_entry* entries = klass ? request->classes : request->albums;
            // At most kMaxLabels entries are copied; a count of 0 or less copies none, and entries
            // may then be null.
            const int32_t copied = std::clamp(request->count, 0, kMaxLabels);
            if (copied > 0 && entries == nullptr) return -1;
            filter_entry* target = klass ? f.class_entries : f.album_entries;
            // The whole target array is cleared first, so entries from an earlier, longer request
            // do not remain.
            std::fill(target, target + kMaxLabels, filter_entry{});
            std::copy(entries, entries + copied, target);
            (klass ? f.class_count : f.album_count) = request->count;
            (klass ? f.class_active : f.album_active) = 1;
            break;
        }
        case kFilterMisc: {
            if (request->count != 1 || request->misc == nullptr) return -1;
            const misc_filter& m = *request->misc;
            // A misc request that enables star or hits is refused; only the size and date criteria
            // are taken.
            if (m.star.enabled != 0 || m.hits.enabled != 0) return -1;
            // All four criteria are reset first, so each misc request replaces the earlier size
            // and date ranges instead of adding to them.
            f.size = f.date = f.star = f.hits = filter_criterion{};
            if (m.size.enabled != 0) f.size = m.size;
            if (m.date.enabled != 0) f.date = m.date;
            break;
        }
        default:
            return -1;
    }
    // Each accepted request queries every open slot again.
    return reload_filtered();
}

bool db_engine::forget_withdrawn_filter_names_locked() {
    // The caller holds mutex_. An entry stays ticked while any open slot's table holds its name by
    // checksum, name and length; otherwise it is unticked. The result says whether any entry was
    // unticked.
    engine_filter_state& f = *filter_;
    bool forgot = false;
    const auto forget = [this, &forgot](label_kind kind, filter_entry* entries, int32_t count) {
        for (int32_t i = 0; i < std::clamp(count, 0, kMaxLabels); ++i) {
            filter_entry& e = entries[i];
            if (e.selected == 0) continue;
            bool held = false;
            for (int32_t slot = 0; slot < kEngineSlots && !held; ++slot) {
                if (slot_state_[slot] != kSlotOpen) continue;
                held = label_find_identity(table_of((*slots_)[slot], kind), e.checksum, e.name,
                                           filter_entry_length(e)) >= 0;
            }
            if (held) continue;
            e.selected = 0;
            forgot = true;
        }
    };
    forget(label_kind::klass, f.class_entries, f.class_count);
    forget(label_kind::album, f.album_entries, f.album_count);
    return forgot;
}

int db_engine::reload_filtered() {
    const engine_filter_state& f = *filter_;
    const int32_t class_entries = std::clamp(f.class_count, 0, kMaxLabels);
    const int32_t album_entries = std::clamp(f.album_count, 0, kMaxLabels);
    // The criteria count is the number of ticked names, plus one when any range criterion or
    // further[1] is set. For example, two ticked classes, one ticked album and a size range give
    // 4.
    int32_t criteria = 0;
    for (int32_t i = 0; i < class_entries; ++i) criteria += f.class_entries[i].selected != 0;
    for (int32_t i = 0; i < album_entries; ++i) criteria += f.album_entries[i].selected != 0;
    if (f.size.enabled != 0 || f.date.enabled != 0 || f.star.enabled != 0 || f.hits.enabled != 0 ||
        f.further[1] != 0) {
        ++criteria;
    }

    // Every ticked name must be a class (album) of the slot, or the slot can
    // match nothing; its position goes into the mask.
    const auto add_to_mask = [](const label_table& table, const filter_entry* entries,
                                int32_t count, uint32_t* mask) {
        // The lambda returns false at the first ticked name the table lacks; the partly filled
        // mask is then not used.
        for (int32_t i = 0; i < count; ++i) {
            const filter_entry& e = entries[i];
            if (e.selected == 0) continue;
            const int position =
                label_find_identity(table, e.checksum, e.name, filter_entry_length(e));
            if (position < 0) return false;
            membership_set(mask, position, true);
        }
        return true;
    };

    // Each slot is locked separately, and the lock is released before that slot's store query.
    for (int32_t slot = 0; slot < kEngineSlots; ++slot) {
        item_filter query{};
        bool can_match = true;
        {
            std::lock_guard lock(mutex_);
            if (slot_state_[slot] != kSlotOpen) continue;
            engine_slot& s = (*slots_)[slot];
            can_match =
                add_to_mask(s.class_table, f.class_entries, class_entries, query.class_mask) &&
                add_to_mask(s.album_table, f.album_entries, album_entries, query.album_mask);
            // The index is emptied even when the slot can match nothing, so such a slot shows no
            // items.
            s.items.clear();
        }
        if (!can_match) continue;
        const auto criterion = [](const filter_criterion& c) {
            return item_range_criterion{c.low, c.high, c.enabled};
        };
        query.size = criterion(f.size);
        query.date = criterion(f.date);
        query.star = criterion(f.star);
        query.hits = criterion(f.hits);
        query.class_enabled = f.class_active;
        query.album_enabled = f.album_active;
        std::vector<item_record> rows;
        // A failed query leaves the slot's index empty.
        if (engine_store::query_filter(slot, query, criteria, kItemsPerLoad, &rows)) {
            index_rows(slot, rows);
        }
    }
    // One refresh follows all slots, so the list is announced once, with every slot's results.
    engine_refresh();
    return 0;
}

int db_engine::engine_set_membership(const membership_request* request) {
    if (request == nullptr) return -1;
    const int32_t kind = request->kind;
    if (kind != kMembershipClass && kind != kMembershipAlbum && kind != kMembershipNone) {
        return -1;
    }
    SelectionQuery query;
    send(MSG_SELECTION_QUERY, &query);
    // The positions array from the selection query is adopted here and released with delete[] on
    // every return.
    std::unique_ptr<int32_t[]> positions(query.positions);
    if (positions == nullptr || query.count <= 0) return 0;
    // kMembershipNone returns once the selection has been fetched and its array released.
    if (kind == kMembershipNone) return 0;
    const label_kind lk = kind == kMembershipClass ? label_kind::klass : label_kind::album;

    std::lock_guard lock(mutex_);
    // The first bad position, missing item, unknown label or refused write returns -1; items
    // handled before it keep their new bits, both in the store and in memory.
    for (int32_t k = 0; k < query.count; ++k) {
        const int32_t position = positions[k];
        if (position < 0 || position >= order_.count()) return -1;
        const order_triple t = order_.triples[static_cast<size_t>(position)];
        engine_slot& s = (*slots_)[t.slot];
        item_record* item = s.items.look_up(t.item_id);
        if (item == nullptr) return -1;
        // The label is looked up in each item's own slot, because the same name can sit at
        // different positions in different databases.
        const int label = label_find_identity(table_of(s, lk), request->checksum, request->name,
                                              request->name_length);
        if (label < 0) return -1;
        uint32_t bits[4];
        std::memcpy(bits, bits_of(*item, lk), sizeof(bits));
        // A set value of 1 sets the bit; any other value clears it.
        membership_set(bits, label, request->set == 1);
        if (write_bits(t.slot, lk, bits, t.item_id) != 0) return -1;
        std::memcpy(bits_of(*item, lk), bits, sizeof(bits));
    }
    return 0;
}

// ---- State for the add, delete and export handlers -----------------------------

bool db_engine::engine_slot_open(int32_t slot) const {
    if (!slot_ok(slot)) return false;
    std::lock_guard lock(mutex_);
    return slot_state_[slot] == kSlotOpen;
}

int db_engine::engine_index_item(int32_t slot, const item_record& item) {
    if (!slot_ok(slot)) return -1;
    std::lock_guard lock(mutex_);
    if (slot_state_[slot] != kSlotOpen) return -1;
    // Closed slots are refused, and otherwise the index's own status is returned.
    return (*slots_)[slot].items.store(item.id, std::make_unique<item_record>(item));
}

int db_engine::engine_forget_item(int32_t slot, int32_t item_id) {
    if (!slot_ok(slot)) return -1;
    std::lock_guard lock(mutex_);
    engine_slot& s = (*slots_)[slot];
    // The item, its thumbnail and its name are all removed whether or not the item was indexed;
    // the result is 0 only when it was.
    const bool held = s.items.take(item_id) != nullptr;
    if (std::unique_ptr<blob_bytes> thumbnail = s.thumbnails.take(item_id);
        thumbnail && !thumbnail->empty()) {
        // The thumbnail is zeroed before its unique_ptr frees it at the end of the if.
        explicit_bzero(thumbnail->data(), thumbnail->size());
    }
    (void)s.names.take(item_id);
    return held ? 0 : -1;
}

int db_engine::engine_find_item(int32_t slot, int32_t item_id, item_record* out) const {
    if (!slot_ok(slot) || out == nullptr) return -1;
    std::lock_guard lock(mutex_);
    const item_record* item = (*slots_)[slot].items.look_up(item_id);
    if (item == nullptr) return -1;
    *out = *item;
    return 0;
}

int db_engine::engine_label_table(int32_t slot, label_kind kind, label_table* out) const {
    if (!slot_ok(slot) || out == nullptr) return -1;
    std::lock_guard lock(mutex_);
    const engine_slot& s = (*slots_)[slot];
    *out = kind == label_kind::klass ? s.class_table : s.album_table;
    return 0;
}

}  // namespace lorvex
