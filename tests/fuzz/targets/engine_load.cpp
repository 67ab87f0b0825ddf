// A sample database is made once per process and copied for every run. The
// input's edits change it behind the store's back (item columns, label
// tables, name records and blobs patched, resized, deleted or doubled,
// settings and stray rows), as damage or a crafted file would; then the
// store opens it, the engine loads it, and the input's actions drive the
// engine the way the window and lorvex-db do.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "browse/picture_types.h"
#include "engine/codec.h"
#include "engine/engine.h"
#include "engine/picture_fixtures.h"
#include "engine/thumbnail.h"
#include "engine/transfer.h"
#include "fuzz/fuzz_input.h"
#include "fuzz/fuzz_targets.h"
#include "fuzz/programs.h"
#include "fuzz/sample_db.h"
#include "store/store.h"

namespace lorvex::fuzz {
namespace {

// The store slot every run opens and loads; each action that names a slot itself rather than
// taking one from an order entry uses this one, so all of them work on the same database.
constexpr int32_t kSlot = 0;
// Caps on edits and actions per input keep a run short; any input past them is left unread.
constexpr int kMaxEdits = 32;
constexpr int kMaxActions = 24;

// A table and the key column that the delete, duplicate and blob-patch edits put in their where
// clauses.
struct TableKey {
    const char* table;
    const char* key;
};
// Indexed by the table byte mod 4, in the order programs.h lists; kEditPatchBlob only reaches
// entries 1 and 2.
constexpr TableKey kTables[] = {{"i", "i1"}, {"d_table", "d1"}, {"t_t", "t1"}, {"m_t", "m1"}};
// apply_edit picks a column by byte mod 24, so this list must keep 24 names; kEditInsertItem also
// writes 24 values.
constexpr const char* kItemColumns[] = {
    "i1",   "i2_1", "i2_2", "i2_3", "i2_4", "i3", "i4", "i5", "i6", "i7_1", "i7_2", "i7_3",
    "i7_4", "i8_1", "i8_2", "i8_3", "i8_4", "i9", "ia", "ib", "ic", "id",   "ie",   "if"};
// The r1 keys an edit may overwrite, picked by setting byte modulo this list's size.
constexpr int32_t kSettings[] = {0x10002, 0x20100, 0x10000, 0x20200, 0x20201};
// Keys of m_t records for selectors below 4 (mod 16); entries 2 and 3 line up with
// kSelectClassTable and kSelectAlbumTable.
constexpr int32_t kRecordKeys[] = {0x10000001, 0x10000002, 0x10000003, 0x10000004};
// Names for label actions, including an empty one and one of 64 characters as edge cases.
const char* const kLabelNames[] = {
    "Family",
    "Trips",
    "Night",
    "Best",
    "new one",
    "",
    "0123456789012345678901234567890123456789012345678901234567890123"};

// An item id near the sample's (0 to 9), or a keyed record of m_t.
int32_t key_of(uint8_t selector, bool records) {
    // For example, selector 18 for m_t gives 18 % 16 = 2 and so kRecordKeys[2], while selector 20
    // gives 20 % 16 = 4 and falls through to item id 20 % 10 = 0.
    if (records && selector % 16 < 4) return kRecordKeys[selector % 4];
    return static_cast<int32_t>(selector % 10);
}

// Reads a whole file; a file that cannot be opened gives an empty string.
std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Built once per process and kept only as bytes; a sample that cannot be made aborts, since no run
// could mean anything without it.
const std::string& base_database() {
    static const std::string bytes = [] {
        const std::string path = fuzz_scratch_dir() + "/engine-base.db";
        std::string error;
        SampleOptions options;
        if (make_sample_database(path, options, &error) != 0) std::abort();
        std::string made = read_bytes(path);
        ::unlink(path.c_str());
        return made;
    }();
    return bytes;
}

// Written once and left in the scratch folder, so every kActionAddFile adds the same 9 by 7 PNG.
const std::string& picture_to_add() {
    static const std::string path = [] {
        const std::string made = fuzz_scratch_dir() + "/add.png";
        if (!testing::write_picture(made, testing::two_halves(9, 7), kFormatPng)) std::abort();
        return made;
    }();
    return path;
}

// The offset wraps at the blob's size plus 8, so a patch may start up to 7 bytes past the end,
// with the gap zero-filled. For example, a 10-byte blob and offset 25 give at = 25 % 18 = 7; a
// 5-byte patch needs 12 bytes, so the blob grows to 12 first.
std::string patched(std::string blob, uint32_t offset, const std::string& patch) {
    const size_t at = offset % (blob.size() + 8);
    if (blob.size() < at + patch.size()) blob.resize(at + patch.size(), '\0');
    blob.replace(at, patch.size(), patch);
    return blob;
}

// Each case reads its own arguments, one statement at a time so the order in which they are taken
// from the input is fixed; what exec returns is ignored, and a statement that fails simply leaves
// the edit without effect.
void apply_edit(RawDb& db, uint8_t op, FuzzInput& in) {
    switch (op % kEditCount) {
        case kEditItemColumn: {
            const uint8_t row = in.byte();
            const char* column = kItemColumns[in.byte() % 24];
            const int32_t value = static_cast<int32_t>(in.word());
            // Row byte mod 16 picks the nth row by rowid; an offset past the last row matches
            // nothing and the update changes no row.
            db.exec("update i set " + std::string(column) + " = " + std::to_string(value) +
                    " where rowid = (select rowid from i order by rowid limit 1 offset " +
                    std::to_string(row % 16) + ");");
            break;
        }
        case kEditPatchRecord:
        case kEditResizeRecord: {
            const int32_t key = key_of(in.byte(), true);
            const std::string where = " where m1 = " + std::to_string(key);
            std::string blob;
            // When the record is missing the blob stays empty and the edit inserts a new record
            // under the key, so patches can also create records.
            const bool found = db.query_blob("select m2 from m_t" + where + ";", &blob);
            if (op % kEditCount == kEditPatchRecord) {
                const uint32_t offset = in.word();
                blob = patched(blob, offset, in.bytes());
            } else {
                // Truncates or zero-extends the record to anywhere from 0 to 11999 bytes.
                blob.resize(in.word() % 12000, '\0');
            }
            db.exec_with_blob(found ? "update m_t set m2 = ?1" + where + ";"
                                    : "insert into m_t values(" + std::to_string(key) + ", ?1);",
                              blob);
            break;
        }
        case kEditDeleteRow:
        case kEditDuplicateRow: {
            const TableKey& t = kTables[in.byte() % 4];
            // Only m_t takes record keys; the other tables get item ids 0 to 9.
            const int32_t key = key_of(in.byte(), std::strcmp(t.table, "m_t") == 0);
            const std::string where = " where " + std::string(t.key) + " = " + std::to_string(key);
            // A duplicate copies one matching row back into the same table; a delete removes every
            // row with the key.
            db.exec(op % kEditCount == kEditDeleteRow
                        ? "delete from " + std::string(t.table) + where + ";"
                        : "insert into " + std::string(t.table) + " select * from " + t.table +
                              where + " limit 1;");
            break;
        }
        case kEditSetting: {
            const int32_t key = kSettings[in.byte() % std::size(kSettings)];
            const int32_t value = static_cast<int32_t>(in.word());
            // Deleting first leaves exactly one row of the key whether or not the setting existed
            // before.
            db.exec("delete from r where r1 = " + std::to_string(key) + "; insert into r values(" +
                    std::to_string(key) + ", " + std::to_string(value) + ");");
            break;
        }
        case kEditInsertItem: {
            const int32_t id = static_cast<int32_t>(in.word());
            const int32_t size = static_cast<int32_t>(in.word());
            // Id, four zeros and the size make six values, and the loop adds 18 zeros, for the 24
            // columns of i.
            std::string values = std::to_string(id) + ",0,0,0,0," + std::to_string(size);
            for (int k = 6; k < 24; ++k) values += ",0";
            db.exec("insert into i values(" + values + ");");
            break;
        }
        case kEditPatchBlob: {
            const TableKey& t = kTables[1 + in.byte() % 2];
            const int32_t key = key_of(in.byte(), false);
            const uint32_t offset = in.word();
            const std::string patch = in.bytes();
            // The blob column is d2 or t2, chosen by the first letter of the key column.
            const std::string blob_column = t.key[0] == 'd' ? "d2" : "t2";
            const std::string where = " where " + std::string(t.key) + " = " + std::to_string(key);
            std::string blob;
            // Unlike record edits, a row that is not there is skipped rather than inserted.
            if (!db.query_blob("select " + blob_column + " from " + t.table + where + ";", &blob)) {
                break;
            }
            db.exec_with_blob(
                "update " + std::string(t.table) + " set " + blob_column + " = ?1" + where + ";",
                patched(blob, offset, patch));
            break;
        }
        default:
            break;
    }
}

// The order entry at the argument's position, if the order has any.
bool entry_at(db_engine& engine, uint8_t argument, order_triple* out) {
    // The argument wraps over the current order, which filters and deletes can shrink; an empty
    // order or a failing lookup gives false.
    const int32_t count = engine.engine_order_count();
    return count > 0 && engine.engine_order_at(argument % count, out) == 0;
}

// The name ends at its first NUL or at the blob's end; an item with no name gives an empty string.
std::string name_of(db_engine& engine, const order_triple& t) {
    blob_bytes name;
    if (engine.engine_get_name(t.slot, t.item_id, &name) <= 0) return {};
    return std::string(reinterpret_cast<const char*>(name.data()),
                       strnlen(reinterpret_cast<const char*>(name.data()), name.size()));
}

// Every action ignores what the engine returns: a refusal is not a finding, only a crash, a
// sanitizer report or an abort is.
void run_action(db_engine& engine, uint8_t action, uint8_t argument) {
    order_triple t{};
    switch (action % kActionCount) {
        case kActionSortKey: {
            constexpr int32_t kKeys[] = {SORT_NAME, SORT_SIZE, SORT_TYPE,
                                         SORT_DATE, SORT_STAR, SORT_HITS};
            engine.engine_set_sort_key(kKeys[argument % 6]);
            break;
        }
        case kActionDirection:
            if (argument & 1) {
                engine.engine_set_forward();
            } else {
                engine.engine_set_reverse();
            }
            break;
        case kActionThumbnail: {
            // Both the thumbnail blob and the name are needed, and they go to thumb_db_item
            // together.
            if (!entry_at(engine, argument, &t)) break;
            blob_bytes blob;
            blob_bytes name;
            if (engine.engine_get_thumbnail(t.slot, t.item_id, &blob) <= 0 ||
                engine.engine_get_name(t.slot, t.item_id, &name) <= 0) {
                break;
            }
            CodecImage cell;
            ThumbFit fit;
            (void)thumb_db_item(blob.data(), static_cast<uint32_t>(blob.size()), name.data(),
                                static_cast<uint32_t>(name.size()), &cell, &fit);
            break;
        }
        case kActionPicture: {
            if (!entry_at(engine, argument, &t)) break;
            item_record item{};
            uint8_t* data = nullptr;
            uint32_t length = 0;
            if (engine.engine_find_item(t.slot, t.item_id, &item) != 0 ||
                engine.engine_get_data(t.slot, t.item_id, &data, &length) != 0) {
                break;
            }
            // The decode length is clipped to the item's recorded size when that is positive: size
            // 500 with 800 bytes of data decodes 500, size 0 decodes all 800.
            const uint32_t size =
                item.size > 0 ? std::min(static_cast<uint32_t>(item.size), length) : length;
            CodecImage picture;
            (void)picture.Decode(data, size, image_type_of(name_of(engine, t).c_str()));
            // The data is released whether or not the decode worked.
            db_engine::engine_free_data(data);
            break;
        }
        case kActionItemInfo:
            if (entry_at(engine, argument, &t)) {
                (void)engine.engine_publish_item_info(t.slot, t.item_id);
            }
            break;
        case kActionAddLabel:
            if (entry_at(engine, argument, &t)) {
                // The same argument picks the entry, the name and, by bit 7, album or class; for
                // example, 0x85 takes 133 % 7 = 0, so "Family", as an album.
                const char* name = kLabelNames[argument % std::size(kLabelNames)];
                (void)(argument & 0x80 ? engine.engine_add_to_album(t.slot, t.item_id, name)
                                       : engine.engine_add_to_class(t.slot, t.item_id, name));
            }
            break;
        case kActionRemoveLabel: {
            const char* name = kLabelNames[argument % std::size(kLabelNames)];
            (void)(argument & 0x80 ? engine.engine_remove_album(kSlot, name)
                                   : engine.engine_remove_class(kSlot, name));
            break;
        }
        case kActionStarHit:
            if (entry_at(engine, argument, &t)) {
                // All four fields come from bits of the argument: 13 gives 1, 6, 0 and 0.
                star_hit_request request{argument & 1, argument % 7, (argument >> 1) & 1,
                                         (argument >> 2) % 3};
                (void)engine.engine_set_star_hit(t.slot, t.item_id, request);
            }
            break;
        case kActionFilter: {
            filter_request request;
            misc_filter misc;
            std::vector<filter_entry> entries(kMaxLabels);
            // A third of the arguments build a misc filter from size and date ranges; the rest
            // copy the slot's class or album table and select every third entry, shifted by the
            // argument.
            if (argument % 3 == 0) {
                misc.size = {argument, argument * 1000, 1};
                misc.date = {0, argument << 24, argument & 1};
                request.kind = kFilterMisc;
                request.count = 1;
                request.misc = &misc;
            } else {
                const bool classes = argument % 3 == 1;
                label_table table{};
                (void)engine.engine_label_table(
                    kSlot, classes ? label_kind::klass : label_kind::album, &table);
                for (int k = 0; k < kMaxLabels; ++k) {
                    const label_entry& e = table.entries[k];
                    entries[k].checksum = e.checksum;
                    std::memcpy(entries[k].name, e.name, sizeof e.name);
                    entries[k].name_length = static_cast<int32_t>(strnlen(e.name, sizeof e.name));
                    entries[k].selected = (k + argument) % 3 == 0;
                }
                request.kind = classes ? kFilterClass : kFilterAlbum;
                // The count runs from 0 to kMaxLabels, never past the entries vector.
                request.count = argument % (kMaxLabels + 1);
                (classes ? request.classes : request.albums) = entries.data();
            }
            (void)engine.engine_filter(&request);
            break;
        }
        case kActionDelete:
            if (entry_at(engine, argument, &t))
                (void)engine_delete_item(&engine, t.slot, t.item_id);
            break;
        case kActionExport: {
            if (!entry_at(engine, argument, &t)) break;
            // The folder is made before each export and removed after it so exports do not pile
            // up; mkdir failing because the folder exists is ignored.
            const std::string folder = fuzz_scratch_dir() + "/export";
            ::mkdir(folder.c_str(), 0700);
            (void)engine_export_item(t.slot, t.item_id, folder.c_str(), kExportRename);
            std::error_code ec;
            std::filesystem::remove_all(folder, ec);
            break;
        }
        case kActionCopy:
            if (entry_at(engine, argument, &t))
                (void)engine_copy_item(&engine, t.slot, t.item_id, kSlot);
            break;
        case kActionLabelNames: {
            std::vector<label_name> names(kMaxLabels);
            label_names_request request;
            request.slot = kSlot;
            request.kind = argument & 1 ? kLabelsOfClasses : kLabelsOfAlbums;
            // Room never exceeds kMaxLabels, the size of the names vector both kinds share.
            request.class_room = request.album_room = argument % (kMaxLabels + 1);
            request.classes = request.albums = names.data();
            (void)engine.engine_label_names(&request);
            break;
        }
        case kActionAddFile:
            (void)engine_add_file(&engine, kSlot, picture_to_add().c_str());
            break;
        default:
            break;
    }
}

}  // namespace

int fuzz_engine_load(const uint8_t* data, size_t size) {
    // Both statics are built here on the first run, so later actions only reuse them.
    const std::string& base = base_database();
    (void)picture_to_add();
    // A journal left by an earlier run is removed so SQLite does not roll it back into the fresh
    // copy.
    const std::string path = fuzz_scratch_dir() + "/engine.db";
    ::unlink((path + "-journal").c_str());
    {
        // The base bytes overwrite the whole file each run, undoing the last run's edits; a write
        // that fails ends the run.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(base.data(), static_cast<std::streamsize>(base.size()));
        if (!out) return 0;
    }
    FuzzInput in(data, size);
    {
        // The raw connection is scoped so it closes before the store opens the same file.
        RawDb db(path);
        if (!db.ok()) return 0;
        for (int k = 0; k < kMaxEdits && !in.empty(); ++k) {
            const uint8_t op = in.byte();
            // Any other op goes through apply_edit mod kEditCount; once kMaxEdits is reached, the
            // next byte is read as an action.
            if (op == kEndOfEdits) break;
            apply_edit(db, op, in);
        }
    }
    // The store may refuse a damaged file; that is an expected outcome and returns 0.
    store_init();
    if (store_open(path.c_str(), kSlot, kFuzzPassword,
                   static_cast<int32_t>(std::strlen(kFuzzPassword))) != 0) {
        return 0;
    }
    {
        // Actions run only when the slot loads, but the slot is unloaded and closed either way.
        db_engine engine(nullptr);
        if (engine.engine_load_slot(kSlot) == 0) {
            for (int k = 0; k < kMaxActions && !in.empty(); ++k) {
                const uint8_t action = in.byte();
                run_action(engine, action, in.byte());
            }
        }
        (void)engine.engine_unload_slot(kSlot);
    }
    (void)store_close(kSlot);
    // Always 0; findings show up only as crashes, sanitizer reports, hangs or aborts.
    return 0;
}

}  // namespace lorvex::fuzz
