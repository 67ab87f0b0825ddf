// Private database store: the registry of open databases (db id 0..31),
// create/open/close with the password check, item records, picture data and
// thumbnails (padded to 64 bytes, enciphered with the database's chain) and
// keyed records. The store's other parts have headers of their own, included
// here so that this one include gives the whole module: the file header
// (header_vfs.h), the list of known databases "proj.pdb" (workspace_list.h),
// the folder thumbnail cache "dir_thumb.pdb" (folder_thumb_cache.h) and the
// change of a closed database's password (rekey.h).
// The calls below live in registry.cpp (places, create/open/close,
// transactions) and items.cpp (everything on an open database's items).
// Ownership: every buffer, result and record handed out belongs to the
// caller and goes back through the matching store_free_* / thumbcache_free.
// Threads: every call may come from any thread (user interface, thumbnail
// loader, preloader). Each database has one recursive lock, held for a whole
// operation and its transaction; the registry has its own. No call throws.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "store/folder_thumb_cache.h"
#include "store/header_vfs.h"
#include "store/records.h"
#include "store/rekey.h"
#include "store/workspace_list.h"

namespace lorvex {

inline constexpr int32_t kStorePlaces = 32;

// Kinds of store_create.
inline constexpr int32_t kStorePlain = 1;
inline constexpr int32_t kStoreEnciphered = 2;

// Results of store_open.
inline constexpr int32_t kStoreFailed = -1;
inline constexpr int32_t kStoreCannotOpen = -2;
inline constexpr int32_t kStoreWrongPassword = -3;

// Data and thumbnail blobs hold at most this much content.
inline constexpr uint32_t kStoreMaxBlob = 67108864;
inline constexpr uint32_t kStoreBlobAlign = 64;
inline constexpr int32_t kCheckValueSize = 64;

// ---- Registry of open databases ------------------------------------------------

// Clears the registry and initialises the ciphers on the first call; later
// calls do nothing.
void store_init();

// Makes a new database file and keeps it open under db_id. kind 1: plain
// (no password, 0 ciphers); kind 2: enciphered with 1 to 6 cipher ids and a
// password of 1 to 32 bytes. The file appears at path whole, in one step,
// or not at all: a file already there, or one that appears there during
// the call, fails it and is left alone, unless overwrite is non-zero (the
// old file is then replaced in that one step). 0 or -1; on -1 no file is
// left behind by this call, even when the process is killed.
[[nodiscard]] int store_create(const char* path, int32_t db_id, int32_t kind, const char* password,
                               int32_t password_length, const uint32_t* cipher_ids,
                               int32_t cipher_count, int32_t overwrite);

// Opens an existing database read-write under db_id (an id that is already
// open gets a second place; lookups use the lower one). 0; -1 bad
// arguments, no free place, a damaged file (a schema that is not the
// format's own: a view, a trigger, another table or index; unreadable
// settings or records), no chain; -2 file missing, not a regular file, not
// openable read-write, or its password being changed (store_rekey); -3
// wrong password.
//
// From the first create or open on, the process stays undumpable (no core
// file, no tracing by other users): deciphered pictures may stay in freed
// memory after a database closes.
[[nodiscard]] int store_open(const char* path, int32_t db_id, const char* password,
                             int32_t password_length);

// As store_open, but the file is opened read-only and never written: no
// key indexes are added and every change fails with -1. For reading a
// database the user may not change. -2 when it cannot be read, or holds a
// hot journal that only a writer can roll back.
[[nodiscard]] int store_open_read_only(const char* path, int32_t db_id, const char* password,
                                       int32_t password_length);

// Why the last store_create, store_open or store_open_read_only on this
// thread failed, in words for a message ("cannot create /x/a.db: No space
// left on device", "/x/a.db is damaged or no Lorvex database: it holds a
// view named 'i'"); empty after a success.
const char* store_last_error();

// Closes the lowest place with db_id. 0, or -1 when none has it or the
// file cannot be closed.
[[nodiscard]] int store_close(int32_t db_id);

// True while some place holds db_id open.
[[nodiscard]] bool store_is_open(int32_t db_id);

// The cipher ids of the open database's chain in stage order (none for a
// plain database), as its settings recorded them when it was created or
// opened. Copies them into ids and returns their count (0 to 6); -1 when no
// database has db_id open or capacity is below the count. ids may be null
// when capacity is 0.
[[nodiscard]] int32_t store_cipher_ids(int32_t db_id, uint32_t* ids, int32_t capacity);

// Runs several store operations on one database as one transaction, holding
// the database's lock (other threads wait) from construction to commit or
// destruction. Operations inside on the same thread nest: their own batches
// become savepoints. Destroying it without commit() rolls everything back.
//     StoreTransaction txn(db_id);
//     if (!txn.active()) return -1;
//     ... store_put_data / store_insert_item / store_put_record ...
//     return txn.commit();
struct store_handle;
class StoreTransaction {
  public:
    explicit StoreTransaction(int32_t db_id);
    ~StoreTransaction();
    StoreTransaction(const StoreTransaction&) = delete;
    StoreTransaction& operator=(const StoreTransaction&) = delete;

    bool active() const { return kind_ != 0; }
    // 0, or -1 (everything rolled back) when the commit fails or the
    // transaction was not active.
    [[nodiscard]] int commit();
    void rollback();

  private:
    std::shared_ptr<store_handle> handle_;
    std::unique_lock<std::recursive_mutex> lock_;
    int kind_ = 0;
};

// ---- Item id counter ----------------------------------------------------------

// Next item id (1 in a new database), or -1 when it cannot be read.
[[nodiscard]] int32_t store_next_item_id(int32_t db_id);
// Adds one to the counter; 0, or -1 when it is missing. Ids are never
// reused: deleting items does not lower it.
[[nodiscard]] int store_advance_item_id(int32_t db_id);

// ---- Picture data and thumbnails ------------------------------------------------

// Stores each record (key = item id) padded to a multiple of 64 bytes and
// enciphered. Any record longer than 64 MiB refuses the call before
// anything is written. Each record is its own transaction (a savepoint inside
// a StoreTransaction). 0 or -1.
[[nodiscard]] int store_put_data(int32_t db_id, const blob_record* records, int32_t count);
// The deciphered, padded content and its padded length; -1 when there is no
// row, the stored length is 0 or deciphering fails. Release the buffer with
// store_free_buffer.
[[nodiscard]] int store_get_data(int32_t db_id, int32_t item_id, uint8_t** buffer,
                                 uint32_t* length);
[[nodiscard]] int store_delete_data(int32_t db_id, int32_t item_id);
[[nodiscard]] int store_put_thumbnail(int32_t db_id, const blob_record* records, int32_t count);
[[nodiscard]] int store_get_thumbnail(int32_t db_id, int32_t item_id, uint8_t** buffer,
                                      uint32_t* length);
[[nodiscard]] int store_delete_thumbnail(int32_t db_id, int32_t item_id);
void store_free_buffer(uint8_t* buffer);

// ---- Item rows ----------------------------------------------------------------

// Each word group comes with its count, which must be 4; size must not be 0.
// Words 17..23 are written as 0. 0 or -1.
[[nodiscard]] int store_insert_item(int32_t db_id, int32_t item_id, const uint32_t kept[4],
                                    int32_t kept_count, int32_t size, int32_t date, int32_t star,
                                    int32_t hits, const uint32_t classes[4], int32_t class_count,
                                    const uint32_t albums[4], int32_t album_count);
[[nodiscard]] int store_delete_item(int32_t db_id, int32_t item_id);
// A missing row is not an error. item_id must not be 0.
[[nodiscard]] int store_set_star(int32_t db_id, int32_t star, int32_t item_id);
[[nodiscard]] int store_set_hit(int32_t db_id, int32_t hits, int32_t item_id);
// The four words replace the whole membership; count must be 4.
[[nodiscard]] int store_set_classes(int32_t db_id, const uint32_t words[4], int32_t count,
                                    int32_t item_id);
[[nodiscard]] int store_set_albums(int32_t db_id, const uint32_t words[4], int32_t count,
                                   int32_t item_id);

// ---- Item queries ---------------------------------------------------------------

// Rows with low <= id <= high in ascending id order, at most limit (below
// 10,000). *count (when given) receives the number of rows. Null on failure.
[[nodiscard]] query_result* store_query_range(int32_t db_id, int32_t low, int32_t high,
                                              int32_t limit, int32_t* count);
// Rows matching every enabled criterion, ascending id, at most limit.
[[nodiscard]] query_result* store_query_filter(int32_t db_id, const item_filter* filter,
                                               int32_t limit, int32_t* count);
void store_free_result(query_result* result);

// Ids that have picture data, a thumbnail or a name record but no item
// row, ascending, at most capacity (below 10,000): one query over the three
// tables, whatever the id counter says. The check values and the label
// tables are no item's and are left out. The number written, or -1.
[[nodiscard]] int32_t store_ids_without_row(int32_t db_id, int32_t* ids, int32_t capacity);

// ---- Keyed records of table m_t (name records, class and album tables) -----------

// Stored plain, as given; all records in one transaction. 0 or -1.
[[nodiscard]] int store_put_record(int32_t db_id, const blob_record* records, int32_t count);
[[nodiscard]] int store_delete_record(int32_t db_id, int32_t key);
// The record with its own copy of the bytes, or null.
[[nodiscard]] blob_record* store_get_record(int32_t db_id, int32_t key);
void store_free_record(blob_record* record);

}  // namespace lorvex
