// Item operations of an open private database: the id counter, picture
// data and thumbnails (padded and enciphered with the database's chain),
// item rows and their queries, and the plain keyed records of table m_t.
// Each call looks the database up and holds its lock for the whole call
// (internal/handle.h).

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "endec_subsys/endec.h"
#include "store/internal/handle.h"
#include "store/internal/tables.h"
#include "store/store.h"

namespace lorvex {
namespace {

using internal::with_db;

// Buffers up to this size stay with the database between calls.
constexpr size_t kKeptSealBuffer = size_t{4} << 20;

// ---- Blobs ----------------------------------------------------------------------

int put_blobs(int32_t db_id, const BlobTableDef& table, const blob_record* records, int32_t count) {
    // Every record is checked before the database is looked up, so one bad record rejects the
    // whole call with nothing written. A zero-length record may carry a null data pointer.
    if (records == nullptr || count <= 0) return -1;
    for (int32_t i = 0; i < count; ++i) {
        if (records[i].length > kStoreMaxBlob) return -1;
        if (records[i].length > 0 && records[i].data == nullptr) return -1;
    }
    // -1 is the value with_db hands back on failure. Records are inserted one at a time, each in
    // its own table_blob_insert call, so records written before a failing one stay in the table.
    return with_db(db_id, -1, [&](store_handle& h) {
        for (int32_t i = 0; i < count; ++i) {
            const blob_record& in = records[i];
            // The stored length is the size of the padded, enciphered form of in.length bytes. A
            // negative value means that length cannot be sealed, and the call ends there.
            int64_t stored = endec_blob_stored_length(in.length);
            if (stored < 0) return -1;
            // The handle's seal_buffer is reused across records and calls, which saves
            // reallocating for each picture. Sharing it is possible because the database lock is
            // held for the whole call.
            std::vector<uint8_t>& buffer = h.seal_buffer;
            try {
                // The buffer gets at least one byte so data() has storage even when stored is 0.
                // An allocation failure is turned into -1 here, so it does not leave the lambda as
                // an exception.
                buffer.resize(stored > 0 ? static_cast<size_t>(stored) : 1);
            } catch (const std::bad_alloc&) {
                return -1;
            }
            // Sealing must produce exactly the stored length. When stored is 0, sealing is skipped
            // and a row of length 0 is written.
            if (stored > 0 && endec_blob_seal(h.chain, in.data, in.length, buffer.data(),
                                              static_cast<size_t>(stored)) != stored) {
                return -1;
            }
            // The row points into seal_buffer. It must be inserted before the next record's
            // resize, which may move that storage.
            blob_record row{in.key, buffer.data(), static_cast<uint32_t>(stored)};
            if (table_blob_insert(&h.connection, table, &row, 1) != 0) return -1;
        }
        // A very large picture's buffer is not kept.
        if (h.seal_buffer.capacity() > kKeptSealBuffer) std::vector<uint8_t>().swap(h.seal_buffer);
        return 0;
    });
}

int get_blob(int32_t db_id, const BlobTableDef& table, int32_t item_id, uint8_t** buffer,
             uint32_t* length) {
    if (buffer == nullptr || length == nullptr) return -1;
    return with_db(db_id, -1, [&](store_handle& h) {
        // table_blob_read returns the stored bytes as a private copy. Null covers both a missing
        // row and a failed read.
        blob_record* row = table_blob_read(&h.connection, table, item_id);
        if (row == nullptr) return -1;
        // A stored length of 0 is refused. Unsealing works in place, writing over row->data. When
        // the handle has no chain, the bytes are handed back exactly as stored.
        if (row->length == 0 ||
            (h.chain != nullptr &&
             endec_blob_unseal(h.chain, row->data, row->length, row->data) != 0)) {
            table_blob_free(row);
            return -1;
        }
        // The lookup's private copy becomes the caller's buffer.
        *buffer = row->data;
        *length = row->length;
        // Clearing data keeps table_blob_free from releasing the bytes now owned by the caller.
        // The caller releases them with store_free_buffer, which uses delete[].
        row->data = nullptr;
        table_blob_free(row);
        return 0;
    });
}

int delete_blob(int32_t db_id, const BlobTableDef& table, int32_t key) {
    return with_db(db_id, -1,
                   [&](store_handle& h) { return table_blob_delete(&h.connection, table, key); });
}

}  // namespace

// ---- Counter --------------------------------------------------------------------

int32_t store_next_item_id(int32_t db_id) {
    // A value is returned only when exactly one counter row exists and it is positive. No row,
    // several rows, or a value of 0 or less all give -1.
    return with_db(db_id, int32_t{-1}, [](store_handle& h) {
        int32_t value = 0;
        // Item ids are positive; a counter that cannot give one is unusable.
        return table_setting_read(&h.connection, kKeyNextItemId, &value) == 1 && value > 0 ? value
                                                                                           : -1;
    });
}

// The read and the update happen under one lock hold, so no other store call on this database can
// slip in between. A value of INT32_MAX is refused so that value + 1 cannot overflow. For example,
// a counter of 7 becomes 8.
int store_advance_item_id(int32_t db_id) {
    return with_db(db_id, -1, [](store_handle& h) {
        int32_t value = 0;
        if (table_setting_read(&h.connection, kKeyNextItemId, &value) != 1) return -1;
        if (value <= 0 || value == INT32_MAX) return -1;
        return table_setting_update(&h.connection, kKeyNextItemId, value + 1);
    });
}

// ---- Data and thumbnails --------------------------------------------------------------

int store_put_data(int32_t db_id, const blob_record* records, int32_t count) {
    // Data and thumbnails share put_blobs, get_blob and delete_blob. They differ only in the
    // table: d_table for data and t_t for thumbnails.
    return put_blobs(db_id, kDataTable, records, count);
}
int store_get_data(int32_t db_id, int32_t item_id, uint8_t** buffer, uint32_t* length) {
    return get_blob(db_id, kDataTable, item_id, buffer, length);
}
int store_delete_data(int32_t db_id, int32_t item_id) {
    return delete_blob(db_id, kDataTable, item_id);
}
int store_put_thumbnail(int32_t db_id, const blob_record* records, int32_t count) {
    return put_blobs(db_id, kThumbTable, records, count);
}
int store_get_thumbnail(int32_t db_id, int32_t item_id, uint8_t** buffer, uint32_t* length) {
    return get_blob(db_id, kThumbTable, item_id, buffer, length);
}
int store_delete_thumbnail(int32_t db_id, int32_t item_id) {
    return delete_blob(db_id, kThumbTable, item_id);
}
void store_free_buffer(uint8_t* buffer) {
    // delete[] releases the buffers that store_get_data and store_get_thumbnail hand out.
    delete[] buffer;
}

// ---- Item rows --------------------------------------------------------------------

int store_insert_item(int32_t db_id, int32_t item_id, const uint32_t kept[4], int32_t kept_count,
                      int32_t size, int32_t date, int32_t star, int32_t hits,
                      const uint32_t classes[4], int32_t class_count, const uint32_t albums[4],
                      int32_t album_count) {
    // Each of the three word arrays must be given with a count of exactly 4, and a size of 0 is
    // refused. The row is built before the database lock is taken.
    if (kept == nullptr || classes == nullptr || albums == nullptr) return -1;
    if (kept_count != 4 || class_count != 4 || album_count != 4 || size == 0) return -1;
    // Value-initialisation zeroes any field of item_record that is not set below.
    item_record row{};
    row.id = item_id;
    std::memcpy(row.kept, kept, sizeof row.kept);
    row.size = size;
    row.date = date;
    row.star = star;
    row.hits = hits;
    std::memcpy(row.classes, classes, sizeof row.classes);
    std::memcpy(row.albums, albums, sizeof row.albums);
    return with_db(db_id, -1,
                   [&](store_handle& h) { return table_item_insert(&h.connection, &row); });
}

int store_delete_item(int32_t db_id, int32_t item_id) {
    return with_db(db_id, -1,
                   [&](store_handle& h) { return table_item_delete(&h.connection, item_id); });
}

int store_set_star(int32_t db_id, int32_t star, int32_t item_id) {
    // Item id 0 is refused before any lookup. Other values, including negative ones, go on to the
    // table layer.
    if (item_id == 0) return -1;
    return with_db(db_id, -1, [&](store_handle& h) {
        return table_item_set_star(&h.connection, item_id, star);
    });
}

int store_set_hit(int32_t db_id, int32_t hits, int32_t item_id) {
    if (item_id == 0) return -1;
    return with_db(db_id, -1, [&](store_handle& h) {
        return table_item_set_hits(&h.connection, item_id, hits);
    });
}

int store_set_classes(int32_t db_id, const uint32_t words[4], int32_t count, int32_t item_id) {
    // Only the array and its count are checked here. The item id goes to the table layer
    // unchanged.
    if (words == nullptr || count != 4) return -1;
    return with_db(db_id, -1, [&](store_handle& h) {
        return table_item_set_classes(&h.connection, item_id, words);
    });
}

int store_set_albums(int32_t db_id, const uint32_t words[4], int32_t count, int32_t item_id) {
    if (words == nullptr || count != 4) return -1;
    return with_db(db_id, -1, [&](store_handle& h) {
        return table_item_set_albums(&h.connection, item_id, words);
    });
}

// ---- Queries --------------------------------------------------------------------

query_result* store_query_range(int32_t db_id, int32_t low, int32_t high, int32_t limit,
                                int32_t* count) {
    query_result* result =
        with_db(db_id, static_cast<query_result*>(nullptr), [&](store_handle& h) {
            // The range is on column i1, ordered by column 1. The limit is passed through, so the
            // table layer's bound of below 10,000 applies.
            return table_item_range(&h.connection, "i1", low, high, 1, limit);
        });
    // *count is 0 whenever the result is null, so a caller can read the count even after a
    // failure.
    if (count != nullptr) *count = result != nullptr ? result->count : 0;
    return result;
}

query_result* store_query_filter(int32_t db_id, const item_filter* filter, int32_t limit,
                                 int32_t* count) {
    query_result* result = nullptr;
    // A null filter gives a null result and a count of 0 without touching the database.
    if (filter != nullptr) {
        result = with_db(db_id, static_cast<query_result*>(nullptr), [&](store_handle& h) {
            return table_item_filter(&h.connection, filter, 1, limit);
        });
    }
    if (count != nullptr) *count = result != nullptr ? result->count : 0;
    return result;
}

void store_free_result(query_result* result) {
    table_free_result(result);
}

int32_t store_ids_without_row(int32_t db_id, int32_t* ids, int32_t capacity) {
    // ids and capacity go unchecked to table_keys_without_row, which gives the count written or
    // -1.
    return internal::with_db(db_id, int32_t{-1}, [&](store_handle& h) {
        return table_keys_without_row(&h.connection, ids, capacity);
    });
}

// ---- Keyed records ----------------------------------------------------------------

int store_put_record(int32_t db_id, const blob_record* records, int32_t count) {
    // Keyed records are stored as given, without sealing. They go in one table_blob_insert call,
    // so the batch is inserted as a whole or not at all.
    if (records == nullptr || count <= 0) return -1;
    return with_db(db_id, -1, [&](store_handle& h) {
        return table_blob_insert(&h.connection, kRecordTable, records, count);
    });
}

int store_delete_record(int32_t db_id, int32_t key) {
    return delete_blob(db_id, kRecordTable, key);
}

blob_record* store_get_record(int32_t db_id, int32_t key) {
    return with_db(db_id, static_cast<blob_record*>(nullptr), [&](store_handle& h) {
        // The returned record belongs to the caller until it is passed to store_free_record.
        return table_blob_read(&h.connection, kRecordTable, key);
    });
}

void store_free_record(blob_record* record) {
    table_blob_free(record);
}

}  // namespace lorvex
