/*
 * Wraps the store and the engine around the one database the tool uses, held in slot 0.
 * CliDatabase::open checks the file, tries the probe password, reads the user's password only if
 * the probe is refused, opens the store read-only when the file is not writable, then creates an
 * engine and loads the slot. The destructor undoes these steps in reverse order. Reads such as
 * has_item, all_items and verify query the store directly in pages. Rating and labelling go
 * through the engine after ensure_indexed has given it the item's row. Add, delete and export use
 * the engine's transfer calls.
 */
#include "cli/database.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>

#include "browse/picture_types.h"
#include "endec_subsys/endec.h"
#include "engine/add_run.h"
#include "engine/codec.h"
#include "engine/transfer.h"
#include "store/records.h"
#include "store/store.h"

namespace lorvex {
namespace {

// The tool keeps its one database in this slot of the store and engine.
constexpr int32_t kSlot = 0;
// Rows read per store query; the store takes limits below 10,000.
constexpr int32_t kRowsPerQuery = 5000;
// Opens a database to learn whether it is encrypted: a plain one opens with
// any password, an encrypted one answers that the password is wrong.
constexpr char kProbePassword[1] = {0};
// Ids with pieces but no row named by one verify at most (a query takes
// fewer than 10,000 rows).
constexpr int32_t kOrphansListed = 9999;

// Stops at the first zero byte or at length, whichever comes first, so the bytes need no
// terminator. For example, "ab\0cd" with length 5 gives "ab".
std::string record_name(const uint8_t* bytes, size_t length) {
    size_t n = 0;
    while (n < length && bytes[n] != 0) ++n;
    return std::string(reinterpret_cast<const char*>(bytes), n);
}

}  // namespace

bool cli_is_member(const item_record& item, label_kind kind, int32_t position) {
    // Positions outside 0 to kMaxLabels - 1 are rejected here, before they reach membership_has.
    if (position < 0 || position >= kMaxLabels) return false;
    return membership_has(kind == label_kind::klass ? item.classes : item.albums, position);
}

bool cli_is_picture_name(const std::string& path) {
    // A name counts as a picture only when image_type_of knows its type, which makes the test
    // depend on the name alone and not on the contents.
    return image_type_of(path.c_str()) != 0;
}

int cli_cipher_ids(const std::vector<std::string>& names, std::vector<uint32_t>* ids,
                   std::string* error) {
    // The cipher library is started on every call. The full list of choices is built first so that
    // it can go into the error for an unknown name.
    endec_registry registry{};
    if (endec_init() != 0 || endec_list(&registry) != 0) {
        *error = "the cipher library cannot be started";
        return -1;
    }
    std::string choices;
    for (int32_t k = 0; k < registry.count; ++k) {
        if (k > 0) choices += ", ";
        choices += registry.entries[k].name;
    }
    for (const std::string& name : names) {
        bool found = false;
        for (int32_t k = 0; k < registry.count && !found; ++k) {
            // Names must match exactly, including case. A name given twice adds its id twice. The
            // first unknown name ends the call, and any ids already pushed stay in *ids.
            if (name == registry.entries[k].name) {
                ids->push_back(registry.entries[k].id);
                found = true;
            }
        }
        if (!found) {
            *error = "unknown cipher '" + name + "'; choose from " + choices;
            return -1;
        }
    }
    return 0;
}

int cli_create_database(const std::string& path, const CliPassword& password,
                        const std::vector<uint32_t>& ids, std::string* error) {
    store_init();
    const bool plain = ids.empty();
    // A plain database gets no password and no ids. ids.size() is then 0, so both lengths passed
    // are 0.
    int r = store_create(path.c_str(), kSlot, plain ? kStorePlain : kStoreEnciphered,
                         plain ? nullptr : password.data(),
                         plain ? 0 : static_cast<int32_t>(password.size()),
                         plain ? nullptr : ids.data(), static_cast<int32_t>(ids.size()), 0);
    if (r != 0) {
        // The store names the cause; a file at the path is never this call's
        // to remove.
        *error = store_last_error();
        if (error->empty()) *error = "cannot create " + path;
        return -1;
    }
    // Closing the slot finishes the write. If closing fails, the error names a full disk, and the
    // file is left where it is.
    if (store_close(kSlot) != 0) {
        *error = "cannot finish writing " + path + "; the disk may be full";
        return -1;
    }
    return 0;
}

CliDatabase::CliDatabase() = default;

// The engine is unloaded and destroyed before the store closes, because the engine holds slot 0 of
// the store. Each step runs only if open got that far.
CliDatabase::~CliDatabase() {
    if (loaded_) static_cast<void>(engine_->engine_unload_slot(kSlot));
    engine_.reset();
    if (open_) static_cast<void>(store_close(kSlot));
}

int cli_check_database_file(const std::string& path, std::string* error, CliAccess need) {
    struct stat st {};
    // stat follows links, so a link to a database passes. errno here comes from stat.
    if (stat(path.c_str(), &st) != 0) {
        *error = "cannot open " + path + ": " + std::strerror(errno) + "; check the path";
        return kExitNotDatabase;
    }
    if (S_ISDIR(st.st_mode)) {
        *error = path + " is a folder, not a private database";
        return kExitNotDatabase;
    }
    // Reading a pipe would wait for a writer; a device is no database either.
    if (!S_ISREG(st.st_mode)) {
        *error = path + " is not a regular file (a device or pipe), not a private database";
        return kExitNotDatabase;
    }
    // access is tried only after the content test fails. This tells a file the user cannot read
    // apart from one with the wrong first bytes.
    if (!store_is_database_file(path.c_str())) {
        if (access(path.c_str(), R_OK) != 0) {
            *error =
                "cannot read " + path + ": " + std::strerror(errno) + "; check its permissions";
        } else {
            *error = path +
                     " is not a Lorvex private database (its first bytes are not "
                     "QVDB_1116_Ver01)";
        }
        return kExitNotDatabase;
    }
    // Only kChange also needs write access. A read-only file is still accepted for kRead.
    if (need == CliAccess::kChange && access(path.c_str(), R_OK | W_OK) != 0) {
        *error = path + " is read-only for you (" + std::strerror(errno) +
                 "); info, list, verify and export can still read it";
        return kExitNotDatabase;
    }
    return kExitOk;
}

int CliDatabase::open(const std::string& path, const CliIo& io, std::string* error,
                      CliAccess need) {
    // path_ is set before any check, so path() is correct even after a failed open.
    path_ = path;
    if (int status = cli_check_database_file(path, error, need); status != kExitOk) {
        return status;
    }
    // A database the user may only read is opened read-only by the commands
    // that only read; a writable one is opened for writing even by those, so
    // that changes a killed writer left half-way are rolled back first.
    const bool writable = access(path.c_str(), R_OK | W_OK) == 0;
    auto open_store = [&](const char* key, int32_t length) {
        return writable ? store_open(path.c_str(), kSlot, key, length)
                        : store_open_read_only(path.c_str(), kSlot, key, length);
    };
    store_init();
    // Only kStoreWrongPassword leads to the password being read. Any other failure of the probe
    // goes straight to the error below.
    int r = open_store(kProbePassword, sizeof kProbePassword);
    if (r == kStoreWrongPassword) {
        CliPassword password;
        if (cli_read_password(io.password_env, io.in, io.err, &password) != 0) {
            *error = path + " is encrypted: set " + kPasswordVariable +
                     " or give the password on the first line of standard input";
            return kExitWrongPassword;
        }
        // The length is checked before the second open, so an empty or overlong password never
        // reaches the store.
        if (password.empty() || password.size() > kEndecMaxPassword) {
            *error = "wrong password for " + path + ": a password has 1 to 32 characters, " +
                     "this one has " + std::to_string(password.size()) + "; nothing was changed";
            return kExitWrongPassword;
        }
        r = open_store(password.data(), static_cast<int32_t>(password.size()));
        if (r == kStoreWrongPassword) {
            *error = "wrong password for " + path + "; nothing was changed";
            return kExitWrongPassword;
        }
    }
    if (r != 0) {
        *error = store_last_error();
        if (error->empty()) *error = path + " cannot be opened";
        return kExitNotDatabase;
    }
    // open_ is set before the engine loads, so the destructor closes the store even when the load
    // fails. loaded_ is set only after a successful load.
    open_ = true;
    engine_ = std::make_unique<db_engine>(&hub_);
    if (engine_->engine_load_slot(kSlot) != 0) {
        *error = path + " cannot be loaded: its class or album table is damaged";
        return kExitNotDatabase;
    }
    loaded_ = true;
    return kExitOk;
}

bool CliDatabase::has_item(int32_t id) {
    int32_t count = 0;
    // A range from id to id with a limit of 1 finds at most the one row.
    query_result* rows = store_query_range(kSlot, id, id, 1, &count);
    const bool found = rows != nullptr && rows->count == 1;
    store_free_result(rows);
    return found;
}

// Pages through rows with ids from 0 upward, 5,000 at a time. For example, 12,000 items take pages
// of 5,000, 5,000 and 2,000. Exactly 5,000 items take one more query, which returns nothing.
// Returns -1 if any query fails, leaving the items read so far in *items.
int CliDatabase::all_items(std::vector<item_record>* items) {
    items->clear();
    int32_t low = 0;
    for (;;) {
        int32_t count = 0;
        query_result* rows = store_query_range(kSlot, low, INT32_MAX, kRowsPerQuery, &count);
        if (rows == nullptr) return -1;
        for (int32_t k = 0; k < rows->count; ++k) items->push_back(rows->items[k]);
        const int32_t got = rows->count;
        store_free_result(rows);
        if (got < kRowsPerQuery) return 0;
        // A page that ends at INT32_MAX has nothing after it, and stopping there keeps id + 1 from
        // overflowing.
        if (items->back().id == INT32_MAX) return 0;
        low = items->back().id + 1;
    }
}

int32_t CliDatabase::next_item_id() {
    return store_next_item_id(kSlot);
}

std::string cli_cipher_name(uint32_t id) {
    endec_registry registry{};
    // The result of endec_list is ignored. An empty registry simply makes every id fall through to
    // the "unknown cipher" text.
    static_cast<void>(endec_list(&registry));
    for (int32_t k = 0; k < registry.count; ++k) {
        if (registry.entries[k].id == id) return registry.entries[k].name;
    }
    return "unknown cipher " + std::to_string(id);
}

std::vector<std::string> CliDatabase::cipher_names() {
    uint32_t ids[kEndecMaxStages];
    const int32_t count = store_cipher_ids(kSlot, ids, kEndecMaxStages);
    // An unreadable list comes back as one placeholder name, so info prints it instead of "none
    // (plain)".
    if (count < 0) return {"(cipher list unreadable)"};
    std::vector<std::string> names;
    for (int32_t n = 0; n < count; ++n) names.push_back(cli_cipher_name(ids[n]));
    return names;
}

std::vector<CliLabel> CliDatabase::labels(label_kind kind) {
    std::vector<CliLabel> out;
    // The table is put on the heap with make_unique rather than on the stack.
    auto table = std::make_unique<label_table>();
    if (engine_->engine_label_table(kSlot, kind, table.get()) != 0) return out;
    for (int32_t k = 0; k < kMaxLabels; ++k) {
        const label_entry& e = table->entries[k];
        // Entries with id 0 are empty slots and are skipped. Each label keeps its index k as its
        // position, because cli_is_member tests that position against the item's membership.
        if (e.id == 0) continue;
        out.push_back({k, record_name(reinterpret_cast<const uint8_t*>(e.name), sizeof e.name)});
    }
    return out;
}

std::string CliDatabase::item_name(int32_t id) {
    blob_bytes name;
    // Any result of 0 or below gives an empty name, so an item without a readable name prints as
    // empty text.
    if (engine_->engine_get_name(kSlot, id, &name) <= 0) return "";
    return record_name(name.data(), name.size());
}

void CliDatabase::add_files(const std::vector<std::string>& files,
                            const std::function<void(size_t, int32_t)>& added,
                            const std::function<void(size_t, const std::string&)>& failed) {
    // AddFilesRun reports each file by its index in files. A done transfer passes the new item id
    // on, and any other status becomes a reason text, with the engine's detail in parentheses when
    // there is one.
    AddFilesRun run(engine_.get(), kSlot, files, [&](size_t index, const transfer_result& r) {
        if (r.status == kTransferDone) {
            added(index, r.item_id);
            return;
        }
        std::string reason = transfer_status_text(r.status);
        if (!r.detail.empty()) reason += " (" + r.detail + ")";
        failed(index, reason);
    });
    // finish() runs after the run is built, and the callbacks are called through it.
    run.finish();
}

int CliDatabase::export_item(int32_t id, const std::string& dir, CliPolicy policy,
                             std::string* written, std::string* reason) {
    transfer_result r = engine_export_item(
        kSlot, id, dir.c_str(), policy == CliPolicy::kRename ? kExportRename : kExportSkip);
    *written = r.path;
    if (r.status == kTransferDone) return 0;
    if (r.status == kTransferSkipped) return 1;
    *reason = transfer_status_text(r.status);
    return -1;
}

int CliDatabase::delete_item(int32_t id, std::string* reason) {
    transfer_result r = engine_delete_item(engine_.get(), kSlot, id);
    if (r.status == kTransferDone) return 0;
    *reason = transfer_status_text(r.status);
    return -1;
}

// The engine may not hold every item. If it lacks this one, its row is fetched from the store and
// indexed. An id with no row gives -1.
int CliDatabase::ensure_indexed(int32_t id) {
    item_record item{};
    if (engine_->engine_find_item(kSlot, id, &item) == 0) return 0;
    int32_t count = 0;
    query_result* rows = store_query_range(kSlot, id, id, 1, &count);
    int r = -1;
    if (rows != nullptr && rows->count == 1) r = engine_->engine_index_item(kSlot, rows->items[0]);
    store_free_result(rows);
    return r;
}

int CliDatabase::set_stars(int32_t id, int32_t stars) {
    // The item is indexed first so that the engine can change its stars. set_star = 1 asks for the
    // star field to be set.
    if (ensure_indexed(id) != 0) return -1;
    star_hit_request request;
    request.set_star = 1;
    request.star = stars;
    return engine_->engine_set_star_hit(kSlot, id, request);
}

int CliDatabase::add_to_label(label_kind kind, const std::string& name, int32_t id) {
    if (ensure_indexed(id) != 0) return -1;
    return kind == label_kind::klass ? engine_->engine_add_to_class(kSlot, id, name.c_str())
                                     : engine_->engine_add_to_album(kSlot, id, name.c_str());
}

int CliDatabase::remove_label(label_kind kind, const std::string& name) {
    bool known = false;
    // Names are compared exactly. An unknown name returns -1 before anything is read or changed.
    for (const CliLabel& l : labels(kind)) known = known || l.name == name;
    if (!known) return -1;
    // The engine clears the membership of the items it holds, so it is
    // given every item first, not only the ones it loaded.
    std::vector<item_record> items;
    if (all_items(&items) != 0) return -1;
    for (const item_record& item : items) {
        // If any item cannot be indexed, the call stops before the removal, so no membership is
        // cleared.
        if (ensure_indexed(item.id) != 0) return -1;
    }
    int r = kind == label_kind::klass ? engine_->engine_remove_class(kSlot, name.c_str())
                                      : engine_->engine_remove_album(kSlot, name.c_str());
    return r < 0 ? -1 : 0;
}

int CliDatabase::verify(const VerifyProgress& progress, std::vector<std::string>* problems,
                        size_t* checked) {
    std::vector<item_record> items;
    if (all_items(&items) != 0) return -1;
    *checked = items.size();
    const int32_t next = next_item_id();
    // An unreadable counter is recorded as a problem with a return of 0 rather than -1, so the
    // list is still printed.
    if (next < 1) {
        problems->push_back("the next item id cannot be read");
        return 0;
    }
    // Pieces without a row are found by one query, whatever the counter
    // says; rows at or beyond the counter are damage of their own.
    std::map<int32_t, const item_record*> rows;
    // The map points into items, so items must not change while rows is in use.
    for (const item_record& item : items) rows[item.id] = &item;
    std::set<int32_t> ids;
    std::vector<int32_t> orphans(kOrphansListed);
    const int32_t orphan_count = store_ids_without_row(kSlot, orphans.data(), kOrphansListed);
    if (orphan_count < 0) {
        problems->push_back("the pieces without an item row cannot be listed");
    } else if (orphan_count == kOrphansListed) {
        problems->push_back("at least " + std::to_string(kOrphansListed) +
                            " ids hold pieces without an item row; the first " +
                            std::to_string(kOrphansListed) + " are listed");
    }
    // std::max keeps a failed count of -1 from becoming a negative range. The set joins orphan ids
    // and row ids, removes duplicates, and visits them in ascending order.
    ids.insert(orphans.begin(), orphans.begin() + std::max(orphan_count, 0));
    for (const item_record& item : items) ids.insert(item.id);
    size_t done = 0;
    for (int32_t id : ids) {
        auto found = rows.find(id);
        const item_record* item = found == rows.end() ? nullptr : found->second;
        const std::string at = "item " + std::to_string(id) + ": ";
        uint8_t* data = nullptr;
        uint32_t data_length = 0;
        const bool has_data = store_get_data(kSlot, id, &data, &data_length) == 0;
        uint8_t* thumb = nullptr;
        uint32_t thumb_length = 0;
        const bool has_thumb = store_get_thumbnail(kSlot, id, &thumb, &thumb_length) == 0;
        // The thumbnail is freed as soon as its presence is known. The data buffer is kept for the
        // decode check below.
        store_free_buffer(thumb);
        blob_record* name_record = store_get_record(kSlot, id);
        const bool has_name = name_record != nullptr;
        const std::string name =
            has_name ? record_name(name_record->data, name_record->length) : "";
        store_free_record(name_record);

        // An orphan id gets one problem for each piece it holds. It is not counted in progress or
        // in checked.
        if (item == nullptr) {
            if (has_data) problems->push_back(at + "picture data without an item row");
            if (has_thumb) problems->push_back(at + "thumbnail without an item row");
            if (has_name) problems->push_back(at + "name without an item row");
            store_free_buffer(data);
            continue;
        }
        progress(done++, items.size(), id);
        if (id < 1 || id >= next) {
            problems->push_back(at + "its id is not below the next item id " +
                                std::to_string(next));
        }
        if (!has_data) problems->push_back(at + "picture data missing or cannot be deciphered");
        if (!has_thumb) problems->push_back(at + "thumbnail missing or cannot be deciphered");
        if (!has_name || name.empty()) problems->push_back(at + "name missing");
        if (has_data) {
            // The recorded size must be positive and no larger than the stored bytes. Only those
            // first bytes are decoded, as the type named by the item's file name.
            if (item->size <= 0 || static_cast<uint32_t>(item->size) > data_length) {
                problems->push_back(at + "recorded size " + std::to_string(item->size) +
                                    " does not fit the " + std::to_string(data_length) +
                                    " stored bytes");
            } else if (!name.empty()) {
                CodecImage picture;
                if (!picture.Decode(data, static_cast<uint32_t>(item->size),
                                    image_type_of(name.c_str()))) {
                    problems->push_back(at + "picture data of " + name +
                                        " does not decode: " + picture.GetLastError());
                }
            }
        }
        // data is freed on both paths: here, and before continue for orphan ids.
        store_free_buffer(data);
    }
    return 0;
}

}  // namespace lorvex
