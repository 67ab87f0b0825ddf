// Statements are composed with snprintf into fixed buffers; integers go into
// the text in decimal (32-bit words with the top bit set as negative
// numbers), blobs always as bound parameters. A text that would not fit its
// buffer fails before anything runs. The hot reads and writes (a blob by
// key, a blob insert, an item row, a setting, the thumbnail cache's lookup
// and insert) bind their integers too, so their text never changes and the
// connection keeps them compiled (SqlConnection::prepare_cached).

#include "store/internal/tables.h"

#include <strings.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <vector>

namespace lorvex {

// Item column names in table order. A name's position is the word index that fill_item and
// table_item_insert use, so table_item_create, the item reads and the schema check all depend on
// this order.
const char* const kItemColumnNames[kItemColumns] = {
    "i1",   "i2_1", "i2_2", "i2_3", "i2_4", "i3", "i4", "i5", "i6", "i7_1", "i7_2", "i7_3",
    "i7_4", "i8_1", "i8_2", "i8_3", "i8_4", "i9", "ia", "ib", "ic", "id",   "ie",   "if"};

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

// Short table and index names as they are written into the files. table_check_schema compares a
// file's declared names against these without regard to case.
constexpr const char* kItemTable = "i";
constexpr const char* kItemIndex = "i_i1";
constexpr const char* kSettingTable = "r";
constexpr const char* kSettingKey = "r1";
constexpr const char* kSettingValue = "r2";
constexpr const char* kSettingIndex = "r_r1";
constexpr const char* kThumbCacheTable = "t";
constexpr const char* kThumbCacheIndex = "t_key";
// Finds a picture's rows when it moves into a private database.
constexpr const char* kThumbCachePathIndex = "t_path";
// Savepoint name used when a scope opens inside a transaction that is already open. scope_commit
// and scope_rollback release, or roll back to, this same name.
constexpr const char* kSavepoint = "lorvex_batch";

// snprintf into buf; false when the text does not fit.
template <size_t N>
bool compose(char (&buf)[N], const char* format, ...) __attribute__((format(printf, 2, 3)));
template <size_t N>
bool compose(char (&buf)[N], const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buf, N, format, args);
    va_end(args);
    // vsnprintf returns the length the full text would need, so n >= N means the text was cut. For
    // example, with N = 8 the text "abcdefgh" gives n = 8 and fails, because only 7 characters and
    // the terminator fit. A negative n is an encoding failure.
    return n >= 0 && static_cast<size_t>(n) < N;
}

// Appends piece to the NUL-terminated text in buf, whose capacity is size. It refuses, leaving buf
// unchanged, when the result and its terminator would not fit.
bool append(char* buf, size_t size, const char* piece) {
    size_t used = std::strlen(buf);
    size_t len = std::strlen(piece);
    if (used + len >= size) return false;
    // Copying len + 1 bytes carries the terminator along, so buf stays a valid string for the next
    // append.
    std::memcpy(buf + used, piece, len + 1);
    return true;
}

// Runs one statement without results; 0 or -1.
int run(SqlConnection* c, const char* sql) {
    if (c == nullptr) return -1;
    try {
        // The mutex is recursive, so a caller that already holds it, for example inside a scope,
        // is not blocked here.
        Lock lock(c->mutex());
        c->execute(sql);
        return 0;
    } catch (const CppSQLite3Exception&) {
        return -1;
    }
}

int create_index(SqlConnection* c, const char* index, const char* table, const char* columns) {
    char sql[kSqlSmall];
    // Because of "if not exists", a second call for an index name that is already present succeeds
    // without changing anything.
    if (!compose(sql, "create index if not exists %s on %s(%s);", index, table, columns)) {
        return -1;
    }
    return run(c, sql);
}

// Takes no lock of its own; its caller, table_ensure_indexes, holds the mutex. Any engine failure
// reads as "no such table".
bool table_exists(SqlConnection* c, const char* table) {
    char sql[kSqlSmall];
    if (!compose(sql, "select count(*) from sqlite_master where type = 'table' and name = '%s';",
                 table)) {
        return false;
    }
    try {
        return c->scalar(sql) > 0;
    } catch (const CppSQLite3Exception&) {
        return false;
    }
}

void fill_item(const SqlCursor& cursor, item_record* row) {
    // A NULL column becomes 0. Each caller checks columns() first, so every column index here lies
    // within the row.
    for (int w = 0; w < kItemColumns; ++w) set_item_word(*row, w, cursor.int_field(w, 0));
}

// Both item queries: the rows in one pass, then an array of exactly their
// number.
query_result* run_item_query(SqlStatement* statement) {
    // The result is allocated without throwing, so running out of memory returns null before
    // anything runs. The tag lets table_free_result recognise the result later.
    auto* result = new (std::nothrow) query_result{kQueryResultTag, 0, nullptr};
    if (result == nullptr) return nullptr;
    try {
        std::vector<item_record> rows;
        // The cursor borrows the statement and ends with the loop, so it is gone before the
        // statement is.
        for (SqlCursor cursor = statement->query(); !cursor.eof(); cursor.next_row()) {
            // A table with fewer columns than an item has, as a file from outside may hold, is
            // refused rather than read past its last column.
            if (cursor.columns() < kItemColumns) {
                throw CppSQLite3Exception(kCppSqliteError, "Invalid field index requested");
            }
            fill_item(cursor, &rows.emplace_back());
        }
        // With no rows, items stays null and count stays 0. The array is allocated with throwing
        // new, which the catch below handles.
        if (!rows.empty()) {
            result->items = new item_record[rows.size()];
            std::copy(rows.begin(), rows.end(), result->items);
        }
        result->count = static_cast<int32_t>(rows.size());
        return result;
    } catch (...) {
        // catch (...) also covers bad_alloc from the vector or the array. At this point items is
        // either still null or fully filled, so table_free_result can release the partial result.
        table_free_result(result);
        return nullptr;
    }
}

query_result* run_item_query(SqlConnection* c, const char* sql) {
    try {
        Lock lock(c->mutex());
        // Compiled afresh rather than kept, because filter queries embed their values in the text
        // and the text differs from call to call.
        SqlStatement statement = c->prepare(sql);
        return run_item_query(&statement);
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

// ---- Scopes -----------------------------------------------------------------

namespace internal {

// Returns the kind that scope_commit and scope_rollback take: 1 for a transaction opened here, 2
// for a savepoint nested in an open transaction, 0 when nothing was opened (a read-only connection
// or a failure).
int scope_begin(SqlConnection* c) {
    // Nothing is ever written through a read-only connection.
    if (c->read_only()) return 0;
    try {
        if (c->in_transaction()) {
            char sql[kSqlSmall];
            if (!compose(sql, "savepoint %s;", kSavepoint)) return 0;
            c->execute(sql);
            return 2;
        }
        // "immediate" takes the write lock at once, so a busy database fails here, within the busy
        // timeout, rather than at the first write of the scope.
        c->execute("begin immediate transaction;");
        return 1;
    } catch (const CppSQLite3Exception&) {
        return 0;
    }
}

// Kind 1 commits the transaction; any other kind releases the savepoint. On any failure the scope
// is rolled back as far as possible and -1 is returned.
int scope_commit(SqlConnection* c, int kind) {
    try {
        if (kind == 1) {
            c->execute("commit transaction;");
        } else {
            char sql[kSqlSmall];
            // A text that does not fit is turned into an exception, so the catch below rolls back
            // just as it does for an engine failure.
            if (!compose(sql, "release savepoint %s;", kSavepoint)) throw std::bad_alloc();
            c->execute(sql);
        }
        return 0;
    } catch (...) {
        scope_rollback(c, kind);
        return -1;
    }
}

void scope_rollback(SqlConnection* c, int kind) {
    // An engine error may already have ended the transaction; then there is
    // nothing left to undo.
    try {
        if (!c->in_transaction()) return;
        if (kind == 1) {
            c->execute("rollback transaction;");
        } else {
            char sql[kSqlSmall];
            // Rolling back to a savepoint leaves it on the savepoint stack. The release that
            // follows removes it, so the next nested scope starts from a clean stack.
            if (!compose(sql, "rollback transaction to savepoint %s; release savepoint %s;",
                         kSavepoint, kSavepoint)) {
                return;
            }
            c->execute(sql);
        }
    } catch (const CppSQLite3Exception&) {
    }
}

}  // namespace internal

// ---- Key/blob tables --------------------------------------------------------

int table_blob_create(SqlConnection* c, const BlobTableDef& t) {
    char sql[kSqlSmall];
    // A plain "create table", not "if not exists": on a table that already exists this fails, and
    // -1 is returned before the index is made.
    if (c == nullptr || !compose(sql, "create table %s(%s int ,%s blob);", t.name, t.key, t.blob)) {
        return -1;
    }
    if (run(c, sql) != 0) return -1;
    return create_index(c, t.index, t.name, t.key);
}

int table_blob_insert(SqlConnection* c, const BlobTableDef& t, const blob_record* records,
                      int32_t count) {
    // All records are checked before anything runs, so bad input writes nothing at all.
    if (c == nullptr || records == nullptr || count <= 0) return -1;
    for (int32_t i = 0; i < count; ++i) {
        if (records[i].length > 0 && records[i].data == nullptr) return -1;
        // The engine takes blob lengths as int, so anything above INT32_MAX is refused here.
        if (records[i].length > static_cast<uint32_t>(INT32_MAX)) return -1;
    }
    char sql[kSqlSmall];
    if (!compose(sql, "insert into %s values(?,?);", t.name)) return -1;
    return table_atomically(c, [&]() {
        // One kept statement is rebound and run for each record. Each round replaces both
        // bindings, so nothing carries over from the previous record.
        SqlStatement statement = c->prepare_cached(sql);
        for (int32_t i = 0; i < count; ++i) {
            statement.bind(1, records[i].key);
            // A zero-length blob is stored as an empty blob, not NULL.
            static const uint8_t kEmpty = 0;
            // The length was checked to be at most INT32_MAX, so the cast to int keeps its value.
            statement.bind(2, records[i].data != nullptr ? records[i].data : &kEmpty,
                           static_cast<int>(records[i].length));
            statement.execute();
        }
        return 0;
    });
}

int table_blob_delete(SqlConnection* c, const BlobTableDef& t, int32_t key) {
    char sql[kSqlSmall];
    // The key goes into the text in decimal, so each key gives a different text, and run compiles
    // it afresh.
    if (c == nullptr || !compose(sql, "delete from %s where %s = %d;", t.name, t.key, key)) {
        return -1;
    }
    return run(c, sql);
}

blob_record* table_blob_read(SqlConnection* c, const BlobTableDef& t, int32_t key) {
    char sql[kSqlSmall];
    // The key is bound rather than written into the text, so this text stays the same for every
    // key and the connection keeps it compiled.
    if (c == nullptr || !compose(sql, "select * from %s where %s = ?;", t.name, t.key)) {
        return nullptr;
    }
    blob_record* result = nullptr;
    try {
        Lock lock(c->mutex());
        SqlStatement statement = c->prepare_cached(sql);
        statement.bind(1, key);
        int rows = 0;
        for (SqlCursor cursor = statement.query(); !cursor.eof(); cursor.next_row()) {
            // Two rows with the same key are tolerated, and the later one the query returns wins;
            // a third row fails the whole read.
            if (++rows > 2) throw CppSQLite3Exception(kCppSqliteError, "Duplicate key rows");
            int length = 0;
            const uint8_t* bytes = cursor.blob_field(1, length);
            // A NULL key reads as kNullKeyValue. The record comes from throwing new; its bad_alloc
            // reaches the catch below with result still intact.
            auto* record = new blob_record{cursor.int_field(0, kNullKeyValue), nullptr,
                                           static_cast<uint32_t>(length)};
            // At least one byte is allocated, so data is non-null even for an empty blob, while
            // length still records 0.
            record->data = new (std::nothrow) uint8_t[length > 0 ? length : 1];
            if (record->data == nullptr) {
                delete record;
                throw std::bad_alloc();
            }
            if (length > 0) std::memcpy(record->data, bytes, static_cast<size_t>(length));
            // The previous row's record is freed only once the new one is complete, so the catch
            // never frees a record twice.
            table_blob_free(result);
            result = record;
        }
        // No matching row gives null, the same value a failure gives.
        return result;
    } catch (...) {
        table_blob_free(result);
        return nullptr;
    }
}

// Accepts null. Frees the copy made by table_blob_read: its data array first, then the record.
void table_blob_free(blob_record* record) {
    if (record == nullptr) return;
    delete[] record->data;
    delete record;
}

int table_blob_count(SqlConnection* c, const BlobTableDef& t) {
    char sql[kSqlSmall];
    if (c == nullptr || !compose(sql, "select count(*) from %s;", t.name)) return -1;
    try {
        Lock lock(c->mutex());
        // A count above INT_MAX would not fit scalar's int.
        return c->scalar(sql);
    } catch (const CppSQLite3Exception&) {
        return -1;
    }
}

namespace {

// Walks the rows of sql; row(cursor) returning non-zero ends the walk with
// that value. -1 when the engine fails.
template <typename Row>
int each_row(SqlConnection* c, const char* sql, Row&& row) {
    if (c == nullptr) return -1;
    try {
        // The mutex is held for the whole walk, the callback calls included. A row callback that
        // waits on another thread using this connection would therefore block.
        Lock lock(c->mutex());
        for (SqlCursor cursor = c->query(sql); !cursor.eof(); cursor.next_row()) {
            // Any non-zero callback result ends the walk and is returned unchanged. A callback
            // that returns -1 therefore cannot be told apart from an engine failure.
            if (int stop = row(cursor); stop != 0) return stop;
        }
        return 0;
    } catch (const CppSQLite3Exception&) {
        return -1;
    } catch (const std::bad_alloc&) {
        // Exceptions of other types thrown by the row callback pass through to the caller.
        return -1;
    }
}

}  // namespace

int table_blob_each(SqlConnection* c, const BlobTableDef& t, const BlobRowFn& row) {
    char sql[kSqlSmall];
    // Walks in rowid order, so repeated walks over an unchanged table give the same sequence.
    if (!compose(sql, "select %s, %s from %s order by rowid;", t.key, t.blob, t.name)) return -1;
    return each_row(c, sql, [&](const SqlCursor& cursor) {
        int length = 0;
        const uint8_t* bytes = cursor.blob_field(1, length);
        // The blob pointer is valid only during this callback, because the cursor moves on
        // afterwards. A NULL key reaches the callback as kNullKeyValue.
        return row(cursor.int_field(0, kNullKeyValue), bytes, static_cast<uint32_t>(length));
    });
}

// ---- Settings ---------------------------------------------------------------

int table_setting_create(SqlConnection* c) {
    char sql[kSqlSmall];
    if (c == nullptr || !compose(sql, "create table %s(%s int ,%s int );", kSettingTable,
                                 kSettingKey, kSettingValue)) {
        return -1;
    }
    if (run(c, sql) != 0) return -1;
    return create_index(c, kSettingIndex, kSettingTable, kSettingKey);
}

int table_setting_insert(SqlConnection* c, int32_t key, int32_t value) {
    char sql[kSqlSmall];
    // Key and value go into the text in decimal, so every call compiles a new statement.
    if (c == nullptr ||
        !compose(sql, "insert into %s values (%d ,%d );", kSettingTable, key, value)) {
        return -1;
    }
    return run(c, sql);
}

int table_setting_update(SqlConnection* c, int32_t key, int32_t value) {
    char sql[kSqlSmall];
    // The value is bound to the first placeholder and the key to the second, matching their order
    // in the text.
    if (c == nullptr || !compose(sql, "update %s set %s = ? where %s = ?;", kSettingTable,
                                 kSettingValue, kSettingKey)) {
        return -1;
    }
    try {
        Lock lock(c->mutex());
        SqlStatement statement = c->prepare_cached(sql);
        statement.bind(1, value);
        statement.bind(2, key);
        statement.execute();
        return 0;
    } catch (const CppSQLite3Exception&) {
        return -1;
    }
}

int table_setting_delete(SqlConnection* c, int32_t key) {
    char sql[kSqlSmall];
    if (c == nullptr ||
        !compose(sql, "delete from %s where %s = %d;", kSettingTable, kSettingKey, key)) {
        return -1;
    }
    return run(c, sql);
}

// Returns the number of rows holding the key. With 0 rows, *value is left untouched; with 1 row,
// the value is stored.
int table_setting_read(SqlConnection* c, int32_t key, int32_t* value) {
    char sql[kSqlSmall];
    if (c == nullptr || value == nullptr ||
        !compose(sql, "select * from %s where %s = ?;", kSettingTable, kSettingKey)) {
        return -1;
    }
    try {
        Lock lock(c->mutex());
        SqlStatement statement = c->prepare_cached(sql);
        statement.bind(1, key);
        int rows = 0;
        int32_t found = 0;
        for (SqlCursor cursor = statement.query(); !cursor.eof(); cursor.next_row()) {
            // Unlike blob reads, a setting key stored twice is an error: -1 is returned and *value
            // is not written.
            if (++rows > 1) return -1;
            found = cursor.int_field(1, 0);
        }
        if (rows == 1) *value = found;
        return rows;
    } catch (const CppSQLite3Exception&) {
        return -1;
    }
}

int table_setting_write(SqlConnection* c, int32_t key, int32_t value) {
    if (c == nullptr) return -1;
    // The mutex is held across the read and the insert or update. Another thread therefore cannot
    // insert the same key in between, which would leave two rows that later reads refuse.
    Lock lock(c->mutex());
    int32_t old = 0;
    int found = table_setting_read(c, key, &old);
    if (found == 0) return table_setting_insert(c, key, value);
    if (found == 1) return table_setting_update(c, key, value);
    // A read that returns -1, whether from a failure or a duplicated key, means nothing is
    // written.
    return -1;
}

int table_setting_each(SqlConnection* c, const std::function<int(int32_t, int32_t)>& row) {
    char sql[kSqlSmall];
    if (!compose(sql, "select %s, %s from %s order by rowid;", kSettingKey, kSettingValue,
                 kSettingTable)) {
        return -1;
    }
    return each_row(c, sql, [&](const SqlCursor& cursor) {
        // A NULL key or value reaches the callback as 0.
        return row(cursor.int_field(0, 0), cursor.int_field(1, 0));
    });
}

// ---- Items --------------------------------------------------------------------

int table_item_create(SqlConnection* c) {
    if (c == nullptr) return -1;
    // The text starts with the table name and gets one "name int" piece per column, the last of
    // which closes the list: "create table i(i1 int ,i2_1 int ,...,if int );".
    char sql[kSqlSmall] = "create table i(";
    for (int w = 0; w < kItemColumns; ++w) {
        char piece[64];
        if (!compose(piece, "%s int %s", kItemColumnNames[w], w + 1 < kItemColumns ? "," : ");")) {
            return -1;
        }
        // A text that would overflow kSqlSmall fails before anything runs.
        if (!append(sql, sizeof sql, piece)) return -1;
    }
    if (run(c, sql) != 0) return -1;
    return create_index(c, kItemIndex, kItemTable, "i1");
}

int table_item_insert(SqlConnection* c, const item_record* row) {
    if (c == nullptr || row == nullptr) return -1;
    // Every value is bound, so the text is the same for every row and the connection keeps it
    // compiled. One placeholder is appended per column.
    char sql[kSqlSmall] = "insert into i values(";
    for (int w = 0; w < kItemColumns; ++w) {
        if (!append(sql, sizeof sql, w + 1 < kItemColumns ? "?," : "?);")) return -1;
    }
    try {
        Lock lock(c->mutex());
        SqlStatement statement = c->prepare_cached(sql);
        // Parameters count from 1, so word w goes to parameter w + 1.
        for (int w = 0; w < kItemColumns; ++w) statement.bind(w + 1, item_word(*row, w));
        statement.execute();
        return 0;
    } catch (const CppSQLite3Exception&) {
        return -1;
    }
}

int table_item_each(SqlConnection* c, const std::function<int(const item_record&)>& row) {
    char sql[kSqlSmall];
    if (!compose(sql, "select * from %s order by rowid;", kItemTable)) return -1;
    return each_row(c, sql, [&](const SqlCursor& cursor) {
        // This exception is caught by each_row, which turns it into -1.
        if (cursor.columns() < kItemColumns) {
            throw CppSQLite3Exception(kCppSqliteError, "Invalid field index requested");
        }
        item_record record{};
        fill_item(cursor, &record);
        return row(record);
    });
}

int table_item_delete(SqlConnection* c, int32_t id) {
    char sql[kSqlSmall];
    if (c == nullptr || !compose(sql, "delete from i where i1 = %d;", id)) return -1;
    return run(c, sql);
}

namespace {

// column is always one of the fixed names passed by the setters below, never text from a caller.
int set_one(SqlConnection* c, const char* column, int32_t id, int32_t value) {
    char sql[kSqlSmall];
    if (c == nullptr || !compose(sql, "update i set %s = %d where i1 = %d;", column, value, id)) {
        return -1;
    }
    return run(c, sql);
}

int set_four(SqlConnection* c, const char* prefix, int32_t id, const uint32_t words[4]) {
    char sql[kSqlSmall];
    // The words are written as signed decimals. For example, 0x80000001 becomes -2147483647, and
    // casting the value read back through int_field to uint32_t restores the word. "%s1" with the
    // prefix "i7_" names the column i7_1.
    if (c == nullptr || words == nullptr ||
        !compose(sql, "update i set %s1 = %d, %s2 = %d, %s3 = %d, %s4 = %d where i1 = %d;", prefix,
                 static_cast<int32_t>(words[0]), prefix, static_cast<int32_t>(words[1]), prefix,
                 static_cast<int32_t>(words[2]), prefix, static_cast<int32_t>(words[3]), id)) {
        return -1;
    }
    return run(c, sql);
}

}  // namespace

int table_item_set_star(SqlConnection* c, int32_t id, int32_t star) {
    return set_one(c, "i5", id, star);
}
int table_item_set_hits(SqlConnection* c, int32_t id, int32_t hits) {
    return set_one(c, "i6", id, hits);
}
int table_item_set_classes(SqlConnection* c, int32_t id, const uint32_t words[4]) {
    return set_four(c, "i7_", id, words);
}
int table_item_set_albums(SqlConnection* c, int32_t id, const uint32_t words[4]) {
    return set_four(c, "i8_", id, words);
}

int table_item_count(SqlConnection* c) {
    if (c == nullptr) return -1;
    try {
        Lock lock(c->mutex());
        return c->scalar("select count(*) from i;");
    } catch (const CppSQLite3Exception&) {
        return -1;
    }
}

query_result* table_item_range(SqlConnection* c, const char* column, int32_t low, int32_t high,
                               int32_t order_column, int32_t limit) {
    if (c == nullptr || column == nullptr) return nullptr;
    // The limit must lie below kQueryLimit and order_column within the item columns. Any other
    // value returns null before anything is compiled.
    if (limit < 0 || limit >= kQueryLimit || order_column < 0 || order_column >= kItemColumns) {
        return nullptr;
    }
    // column goes into the text rather than being bound, so it must be one of these fixed names.
    static const char* const kRangeColumns[] = {"i1", "i3", "i4", "i5", "i6"};
    bool allowed = false;
    for (const char* name : kRangeColumns) allowed = allowed || std::strcmp(name, column) == 0;
    if (!allowed) return nullptr;
    char sql[kSqlSmall];
    // A number after "order by" selects a result column by position: "order by 3" sorts by the
    // third column of select *. The text depends only on column and order_column, so it gives one
    // kept statement per pair.
    if (!compose(sql, "select * from %s where %s >= ? and %s <= ? order by %d limit ?;", kItemTable,
                 column, column, order_column)) {
        return nullptr;
    }
    try {
        Lock lock(c->mutex());
        SqlStatement statement = c->prepare_cached(sql);
        // The range is inclusive at both ends; if low is above high, nothing matches.
        statement.bind(1, low);
        statement.bind(2, high);
        statement.bind(3, limit);
        return run_item_query(&statement);
    } catch (...) {
        return nullptr;
    }
}

// Builds a where clause from the enabled criteria joined by "and". The values go into the text, so
// the statement is compiled on every call through run_item_query(c, sql).
query_result* table_item_filter(SqlConnection* c, const item_filter* filter, int32_t order_column,
                                int32_t limit) {
    if (c == nullptr || filter == nullptr) return nullptr;
    if (limit < 0 || limit >= kQueryLimit || order_column < 0 || order_column >= kItemColumns) {
        return nullptr;
    }
    char sql[kSqlLarge];
    if (!compose(sql, "select * from %s where ", kItemTable)) return nullptr;
    bool any = false;
    // The first piece goes in bare; each later piece follows an " and ".
    auto add = [&](const char* piece) {
        if (any && !append(sql, sizeof sql, " and ")) return false;
        any = true;
        return append(sql, sizeof sql, piece);
    };
    const struct {
        const item_range_criterion* criterion;
        const char* column;
    } ranges[] = {
        {&filter->size, "i3"}, {&filter->date, "i4"}, {&filter->star, "i5"}, {&filter->hits, "i6"}};
    for (const auto& r : ranges) {
        // A disabled range adds nothing; an enabled one keeps rows with low <= column <= high.
        if (r.criterion->enabled == 0) continue;
        char piece[kSqlPiece];
        if (!compose(piece, " %s >= %d and %s <= %d ", r.column, r.criterion->low, r.column,
                     r.criterion->high) ||
            !add(piece)) {
            return nullptr;
        }
    }
    const struct {
        const uint32_t* mask;
        int32_t enabled;
        const char* prefix;
    } masks[] = {{filter->class_mask, filter->class_enabled, "i7_"},
                 {filter->album_mask, filter->album_enabled, "i8_"}};
    // In SQLite, & binds tighter than =, so each term reads (word & mask) = mask: every bit set in
    // the mask must also be set in that word. For example, with mask 5 (bits 0 and 2), a word of 7
    // matches (7 & 5 = 5) and a word of 4 does not (4 & 5 = 4).
    for (const auto& m : masks) {
        if (m.enabled == 0) continue;
        int32_t w[4];
        // Masks go into the text as signed decimals, the same form the words are stored in, so the
        // bitwise test sees the same bits.
        for (int k = 0; k < 4; ++k) w[k] = static_cast<int32_t>(m.mask[k]);
        char piece[kSqlPiece];
        if (!compose(piece,
                     " %s1 & %d = %d and  %s2 & %d = %d and  %s3 & %d = %d and  %s4 & %d = %d  ",
                     m.prefix, w[0], w[0], m.prefix, w[1], w[1], m.prefix, w[2], w[2], m.prefix,
                     w[3], w[3]) ||
            !add(piece)) {
            return nullptr;
        }
    }
    // With no criterion enabled, the text is rewritten without "where", which would otherwise be
    // left dangling before "order by".
    if (!any && !compose(sql, "select * from %s ", kItemTable)) return nullptr;
    char tail[kSqlPiece];
    if (!compose(tail, " order by %d limit %d;", order_column, limit) ||
        !append(sql, sizeof sql, tail)) {
        return nullptr;
    }
    return run_item_query(c, sql);
}

void table_free_result(query_result* result) {
    // Only a result that carries kQueryResultTag is freed; null, or any other tag, does nothing.
    if (result == nullptr || result->tag != kQueryResultTag) return;
    result->tag = 0;
    delete[] result->items;
    delete result;
}

// ---- Thumbnail cache ----------------------------------------------------------

int table_thumb_create(SqlConnection* c) {
    if (c == nullptr) return -1;
    // The column roles follow the insert's binding order: t2_1 to t2_4 hold the four key words, t3
    // the thumbnail's length, t4 the file time, t5 the path's length, t6 the path bytes and t7 the
    // thumbnail bytes.
    if (run(c,
            "create table t(t2_1 int ,t2_2 int ,t2_3 int ,t2_4 int ,t3 int ,t4 int ,t5 int "
            ",t6 blob ,t7 blob );") != 0) {
        return -1;
    }
    // The key index serves table_thumb_lookup; the path index on t6 serves
    // table_thumb_delete_path.
    if (create_index(c, kThumbCacheIndex, kThumbCacheTable, "t2_1,t2_2,t2_3,t2_4") != 0) {
        return -1;
    }
    return create_index(c, kThumbCachePathIndex, kThumbCacheTable, "t6");
}

int table_thumb_insert(SqlConnection* c, const thumb_entry* entries, int32_t count) {
    if (c == nullptr || entries == nullptr || count <= 0) return -1;
    for (int32_t i = 0; i < count; ++i) {
        const thumb_entry& e = entries[i];
        // path_length must lie below kThumbPathSize, the same bound table_thumb_lookup enforces on
        // the rows it reads back.
        if (e.path_length < 0 || static_cast<size_t>(e.path_length) >= kThumbPathSize) return -1;
        if (e.thumb_length < 0 || (e.thumb_length > 0 && e.thumb == nullptr)) return -1;
    }
    return table_atomically(c, [&]() {
        static const uint8_t kEmpty = 0;
        // The text is a literal, so every batch shares one kept statement.
        SqlStatement statement = c->prepare_cached("insert into t values(?,?,?,?,?,?,?,?,?);");
        for (int32_t i = 0; i < count; ++i) {
            const thumb_entry& e = entries[i];
            // The key words are stored as signed integers; table_thumb_lookup casts them back to
            // uint32_t.
            for (int k = 0; k < 4; ++k) statement.bind(k + 1, static_cast<int32_t>(e.key[k]));
            statement.bind(5, e.thumb_length);
            statement.bind(6, e.file_time);
            statement.bind(7, e.path_length);
            // The path is bound as a blob, so t6 holds the exact bytes, which
            // table_thumb_delete_path matches by binding a blob too.
            statement.bind(8, reinterpret_cast<const uint8_t*>(e.path), e.path_length);
            statement.bind(9, e.thumb != nullptr ? e.thumb : &kEmpty, e.thumb_length);
            statement.execute();
        }
        return 0;
    });
}

thumb_lookup* table_thumb_lookup(SqlConnection* c, const uint32_t key[4]) {
    if (c == nullptr || key == nullptr) return nullptr;
    // The rows come in index order; the one kept is the last by file time
    // (t4), picked here rather than by an ORDER BY, which would make SQLite
    // build a temporary b-tree on every lookup, the grid's hottest query.
    char sql[kSqlSmall];
    // kThumbLookupRows is fixed, so this text never changes and the connection keeps it compiled.
    if (!compose(sql,
                 "select * from t where t2_1 = ? and t2_2 = ? and t2_3 = ? and t2_4 = ? "
                 "limit %d;",
                 kThumbLookupRows)) {
        return nullptr;
    }
    // Value-initialised: count is 0 and entry.thumb is null, so table_thumb_free works at any
    // point of the loop below.
    auto* result = new (std::nothrow) thumb_lookup{};
    if (result == nullptr) return nullptr;
    result->tag = kThumbLookupTag;
    try {
        Lock lock(c->mutex());
        SqlStatement statement = c->prepare_cached(sql);
        for (int k = 0; k < 4; ++k) statement.bind(k + 1, static_cast<int32_t>(key[k]));
        for (SqlCursor cursor = statement.query(); !cursor.eof(); cursor.next_row()) {
            // One or two rows with the key are accepted; a third fails the whole lookup.
            if (result->count >= 2) throw CppSQLite3Exception(kCppSqliteError, "Too many rows");
            thumb_entry e{};
            for (int k = 0; k < 4; ++k) e.key[k] = static_cast<uint32_t>(cursor.int_field(k, 0));
            e.thumb_length = cursor.int_field(4, 0);
            e.file_time = cursor.int_field(5, 0);
            e.path_length = cursor.int_field(6, 0);
            int path_bytes = 0;
            const uint8_t* path = cursor.blob_field(7, path_bytes);
            int thumb_bytes = 0;
            const uint8_t* thumb = cursor.blob_field(8, thumb_bytes);
            // The stored lengths must agree with the blobs the row actually holds, and the path
            // must lie below kThumbPathSize, before anything is copied.
            if (path_bytes != e.path_length || static_cast<size_t>(path_bytes) >= kThumbPathSize ||
                thumb_bytes != e.thumb_length) {
                throw CppSQLite3Exception(kCppSqliteError, "Thumbnail row lengths disagree");
            }
            // count includes a row that is skipped for being older, so a count of 2 means two rows
            // were found even when the first of them is kept.
            ++result->count;
            // The first row is always taken; a second row replaces it unless its time is earlier.
            // For example, rows with times 50 then 40 keep 50, and rows with times 40 then 50 also
            // keep 50.
            if (result->count > 1 && e.file_time < result->entry.file_time) continue;
            if (path_bytes > 0) std::memcpy(e.path, path, static_cast<size_t>(path_bytes));
            // At least one byte is allocated, so thumb is non-null even for an empty thumbnail. A
            // bad_alloc here leaves the earlier entry in place for the catch to free.
            e.thumb = new uint8_t[thumb_bytes > 0 ? thumb_bytes : 1];
            if (thumb_bytes > 0) std::memcpy(e.thumb, thumb, static_cast<size_t>(thumb_bytes));
            // The previous copy is released before entry is overwritten; on the first row,
            // entry.thumb is still null.
            delete[] result->entry.thumb;
            result->entry = e;
        }
        return result;
    } catch (...) {
        table_thumb_free(result);
        return nullptr;
    }
}

int table_thumb_delete_path(SqlConnection* c, const char* path, int32_t length) {
    if (c == nullptr || path == nullptr || length <= 0 ||
        static_cast<size_t>(length) >= kThumbPathSize) {
        return -1;
    }
    try {
        Lock lock(c->mutex());
        // Compiled afresh each time rather than kept. Returns the number of rows deleted, so 0
        // means the path had no rows.
        SqlStatement statement = c->prepare("delete from t where t6 = ?;");
        statement.bind(1, reinterpret_cast<const uint8_t*>(path), length);
        return statement.execute();
    } catch (const CppSQLite3Exception&) {
        return -1;
    }
}

void table_thumb_free(thumb_lookup* result) {
    // Only a lookup that carries kThumbLookupTag is freed, together with the one thumbnail copy it
    // holds.
    if (result == nullptr || result->tag != kThumbLookupTag) return;
    result->tag = 0;
    delete[] result->entry.thumb;
    delete result;
}

// ---- Indexes --------------------------------------------------------------------

namespace {

// What this program writes for each kind of file: its tables with their
// columns and types, and its key indexes.
struct ExpectedColumn {
    const char* name;
    const char* type;
};
struct ExpectedTable {
    const char* name;
    std::vector<ExpectedColumn> columns;
};
struct ExpectedIndex {
    const char* index;
    const char* table;
    std::vector<const char*> columns;
};
struct ExpectedSchema {
    std::vector<ExpectedTable> tables;
    std::vector<ExpectedIndex> indexes;
};

ExpectedTable blob_table(const BlobTableDef& t) {
    return {t.name, {{t.key, "int"}, {t.blob, "blob"}}};
}
ExpectedIndex blob_index(const BlobTableDef& t) {
    return {t.index, t.name, {t.key}};
}

// Three expected schemas, each built once on its first use as a function-local static. A workspace
// file holds only the path and setting tables, and a thumbnail cache holds only t.
const ExpectedSchema& schema_of(DbKind kind) {
    static const ExpectedSchema kPrivate = [] {
        ExpectedSchema schema;
        ExpectedTable items{kItemTable, {}};
        // The columns follow kItemColumnNames, the same order table_item_create declares.
        for (const char* column : kItemColumnNames) items.columns.push_back({column, "int"});
        schema.tables = {blob_table(kDataTable),
                         items,
                         blob_table(kRecordTable),
                         blob_table(kPathTable),
                         {kSettingTable, {{kSettingKey, "int"}, {kSettingValue, "int"}}},
                         blob_table(kSpareTable),
                         blob_table(kThumbTable)};
        schema.indexes = {blob_index(kDataTable),
                          {kItemIndex, kItemTable, {"i1"}},
                          blob_index(kRecordTable),
                          blob_index(kPathTable),
                          {kSettingIndex, kSettingTable, {kSettingKey}},
                          blob_index(kSpareTable),
                          blob_index(kThumbTable)};
        return schema;
    }();
    static const ExpectedSchema kWorkspace = {
        {blob_table(kPathTable), {kSettingTable, {{kSettingKey, "int"}, {kSettingValue, "int"}}}},
        {blob_index(kPathTable), {kSettingIndex, kSettingTable, {kSettingKey}}},
    };
    static const ExpectedSchema kCache = {
        {{kThumbCacheTable,
          {{"t2_1", "int"},
           {"t2_2", "int"},
           {"t2_3", "int"},
           {"t2_4", "int"},
           {"t3", "int"},
           {"t4", "int"},
           {"t5", "int"},
           {"t6", "blob"},
           {"t7", "blob"}}}},
        {{kThumbCacheIndex, kThumbCacheTable, {"t2_1", "t2_2", "t2_3", "t2_4"}},
         {kThumbCachePathIndex, kThumbCacheTable, {"t6"}}},
    };
    // Any kind other than Workspace and ThumbCache is checked against the private schema.
    return kind == DbKind::Workspace ? kWorkspace : kind == DbKind::ThumbCache ? kCache : kPrivate;
}

bool same_name(const char* a, const char* b) {
    // SQLite treats names as case-insensitive, so an exact comparison would refuse a file that
    // declares "I1" for i1. Null on either side never matches.
    return a != nullptr && b != nullptr && strcasecmp(a, b) == 0;
}

std::string text_of(const SqlCursor& cursor, int column) {
    const char* text = cursor.column_text(column);
    // A NULL column reads as "".
    return text != nullptr ? text : "";
}

// The columns of one of our tables as the file declares them; "" when they
// are ours, else what differs.
std::string check_columns(SqlConnection* c, const ExpectedTable& table) {
    char sql[kSqlSmall];
    // table_xinfo also lists the hidden and generated columns that table_info leaves out, so such
    // columns are seen here and refused below.
    if (!compose(sql, "pragma table_xinfo(%s);", table.name)) return "cannot be read";
    struct Column {
        std::string name, type;
        int32_t key, hidden;
    };
    std::vector<Column> columns;
    // table_xinfo: cid, name, type, notnull, dflt_value, pk, hidden.
    for (SqlCursor cursor = c->query(sql); !cursor.eof(); cursor.next_row()) {
        columns.push_back(
            {text_of(cursor, 1), text_of(cursor, 2), cursor.int_field(5), cursor.int_field(6)});
    }
    // Extra columns are refused as well as missing ones, so the count must be exact.
    if (columns.size() != table.columns.size()) {
        return "has " + std::to_string(columns.size()) + " columns instead of " +
               std::to_string(table.columns.size());
    }
    for (size_t n = 0; n < columns.size(); ++n) {
        const Column& have = columns[n];
        const ExpectedColumn& want = table.columns[n];
        // Columns are compared by position, because item rows are read by position and a reordered
        // table would shift every word.
        if (!same_name(have.name.c_str(), want.name) || !same_name(have.type.c_str(), want.type)) {
            return "has the column '" + have.name + " " + have.type + "' where '" + want.name +
                   " " + want.type + "' belongs";
        }
        // pk is non-zero for a column that is part of the primary key; the create statements of
        // this file declare none.
        if (have.key != 0) return "has a key on its column '" + have.name + "'";
        if (have.hidden != 0) return "has a generated column '" + have.name + "'";
    }
    return "";
}

// One of our key indexes as the file declares it; "" when it is ours.
std::string check_index(SqlConnection* c, const ExpectedIndex& index) {
    char sql[kSqlSmall];
    // Rows whose key field is 1 are the index's key columns, in order.
    if (!compose(sql, "pragma index_xinfo(%s);", index.index)) return "cannot be read";
    size_t n = 0;
    // index_xinfo: seqno, cid, name, desc, coll, key; rows with key 0 are
    // the row id the index carries.
    for (SqlCursor cursor = c->query(sql); !cursor.eof(); cursor.next_row()) {
        if (cursor.int_field(5) == 0) continue;
        // A negative cid marks the row id or an expression rather than a plain column, so such an
        // index is refused.
        if (n >= index.columns.size() || cursor.int_field(1, -1) < 0 ||
            !same_name(text_of(cursor, 2).c_str(), index.columns[n])) {
            return "is not on the key column";
        }
        ++n;
    }
    // Too few key columns also fails, so the index must cover exactly the listed columns, in
    // order.
    if (n != index.columns.size()) return "is not on the key column";
    if (!compose(sql, "pragma index_list(%s);", index.table)) return "cannot be read";
    // index_list: seq, name, unique, origin, partial.
    for (SqlCursor cursor = c->query(sql); !cursor.eof(); cursor.next_row()) {
        if (!same_name(text_of(cursor, 1).c_str(), index.index)) continue;
        if (cursor.int_field(2) != 0) return "is unique";
        // An origin of "c" marks an index made by "create index", as opposed to one behind a
        // unique or primary key constraint.
        if (text_of(cursor, 3) != "c") return "was not made by 'create index'";
        if (cursor.int_field(4) != 0) return "is partial";
    }
    return "";
}

}  // namespace

int table_check_schema(SqlConnection* c, DbKind kind, std::string* problem) {
    if (c == nullptr || problem == nullptr) return -1;
    const ExpectedSchema& schema = schema_of(kind);
    try {
        Lock lock(c->mutex());
        struct Entry {
            std::string type, name, table;
        };
        std::vector<Entry> entries;
        for (SqlCursor cursor = c->query("select type, name, tbl_name from sqlite_master;");
             !cursor.eof(); cursor.next_row()) {
            entries.push_back({text_of(cursor, 0), text_of(cursor, 1), text_of(cursor, 2)});
        }
        // Each entry must be one of the expected tables or indexes. Expected ones that are missing
        // are not reported; only extra or differing entries are.
        for (const Entry& e : entries) {
            std::string found;
            if (e.type == "table") {
                const ExpectedTable* table = nullptr;
                for (const ExpectedTable& t : schema.tables) {
                    if (same_name(t.name, e.name.c_str())) table = &t;
                }
                found = table == nullptr ? "holds a table named '" + e.name + "'"
                                         : check_columns(c, *table);
                if (table != nullptr && !found.empty())
                    found = "its table '" + e.name + "' " + found;
            } else if (e.type == "index") {
                const ExpectedIndex* index = nullptr;
                for (const ExpectedIndex& i : schema.indexes) {
                    // An index matches only when both its name and its table agree with an
                    // expected entry.
                    if (same_name(i.index, e.name.c_str()) && same_name(i.table, e.table.c_str())) {
                        index = &i;
                    }
                }
                found = index == nullptr
                            ? "holds an index named '" + e.name + "' on '" + e.table + "'"
                            : check_index(c, *index);
                if (index != nullptr && !found.empty())
                    found = "its index '" + e.name + "' " + found;
            } else {
                // Any other type, such as a view or a trigger, is refused outright.
                found = "holds a " + e.type + " named '" + e.name + "'";
            }
            if (!found.empty()) {
                *problem = found;
                // The first problem found ends the check.
                return -1;
            }
        }
        return 0;
    } catch (const CppSQLite3Exception& e) {
        *problem = std::string("its schema cannot be read (") + e.message() + ")";
        return -1;
    }
}

// Lists keys in the data, thumbnail and record tables that have no item row with that id. The
// trailing condition applies only to the record table, and leaves out record keys from
// kKeyCheckPlain to kKeyAlbumTable inclusive.
int32_t table_keys_without_row(SqlConnection* c, int32_t* ids, int32_t capacity) {
    if (c == nullptr || ids == nullptr || capacity < 0 || capacity >= kQueryLimit) return -1;
    char sql[kSqlLarge];
    // "union" drops duplicates, so a key orphaned in two tables is listed once. "order by 1" sorts
    // by the key, and the limit caps the result at capacity, where 0 gives an empty list.
    if (!compose(sql,
                 "select %s from %s where %s not in (select i1 from %s) union "
                 "select %s from %s where %s not in (select i1 from %s) union "
                 "select %s from %s where %s not in (select i1 from %s) "
                 "and (%s < %d or %s > %d) order by 1 limit %d;",
                 kDataTable.key, kDataTable.name, kDataTable.key, kItemTable, kThumbTable.key,
                 kThumbTable.name, kThumbTable.key, kItemTable, kRecordTable.key, kRecordTable.name,
                 kRecordTable.key, kItemTable, kRecordTable.key, kKeyCheckPlain, kRecordTable.key,
                 kKeyAlbumTable, capacity)) {
        return -1;
    }
    try {
        Lock lock(c->mutex());
        int32_t n = 0;
        // The loop's bound repeats the query's limit, so ids is never written past capacity.
        for (SqlCursor cursor = c->query(sql); !cursor.eof() && n < capacity; cursor.next_row()) {
            ids[n++] = cursor.int_field(0);
        }
        return n;
    } catch (const CppSQLite3Exception&) {
        return -1;
    }
}

int table_ensure_indexes(SqlConnection* c, DbKind kind) {
    if (c == nullptr) return -1;
    Lock lock(c->mutex());
    int result = 0;
    for (const ExpectedIndex& index : schema_of(kind).indexes) {
        // Tables absent from the file are skipped, so a file lacking some table still gets the
        // indexes of the others.
        if (!table_exists(c, index.table)) continue;
        std::string columns;
        for (const char* column : index.columns) {
            // The columns are joined by commas, for example "t2_1,t2_2,t2_3,t2_4".
            columns += (columns.empty() ? "" : ",") + std::string(column);
        }
        // One failure sets the result to -1, but the remaining indexes are still tried.
        if (create_index(c, index.index, index.table, columns.c_str()) != 0) result = -1;
    }
    return result;
}

}  // namespace lorvex
