// SQL access layer of the store: connections, cursors and prepared
// statements over the system SQLite, every file going through the header
// VFS (store/header_vfs.h). Users own what they create; failures are thrown
// as CppSQLite3Exception, and the table layer and the store contain them. A
// connection is used by one thread at a time: callers hold its mutex() for
// the whole of an operation.
//
// Database files are input from outside, so every connection is defensive:
// SQLite's defensive mode, an untrusted schema, no triggers and no views
// (a file is refused if its schema has them: table_check_schema), and a
// budget of engine steps per statement, so that no read can run away.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "store/internal/sql_error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace lorvex {

inline constexpr int kDefaultBusyTimeoutMs = 60000;

// Engine steps one statement may take (between its start and its last row)
// before it is stopped with SQLITE_INTERRUPT: far above what any statement
// of the store takes on a database of a million items, far below a read
// that does not end.
inline constexpr int64_t kStatementStepBudget = int64_t{200} * 1000 * 1000;

// How a connection opens its file.
enum class SqlOpen {
    kCreate,     // read-write, creating the file when there is none
    kReadWrite,  // read-write; the file must exist
    kReadOnly,   // never written; the file must exist
};

class SqlConnection;

// A statement positioned on its current row. Copying hands the statement to
// the copy; the source is left without one. A cursor over a statement it
// does not own (SqlStatement::query) never finalises it; on an engine error
// it resets it and lets go.
class SqlCursor {
  public:
    SqlCursor() = default;
    SqlCursor(SqlConnection* connection, sqlite3_stmt* statement, bool at_end, bool owns);
    SqlCursor(SqlCursor& other);
    SqlCursor& operator=(SqlCursor& other);
    SqlCursor(SqlCursor&& other) noexcept;
    SqlCursor& operator=(SqlCursor&& other) noexcept;
    ~SqlCursor();

    bool eof() const;
    void next_row();
    int columns() const { return columns_; }
    // Value of an integer column; null_value when the column holds NULL.
    int32_t int_field(int column, int32_t null_value = 0) const;
    // Bytes of a blob column, valid until the cursor moves or finalises.
    const uint8_t* blob_field(int column, int& length) const;
    // Text of a column, null for NULL.
    const char* column_text(int column) const;
    void finalize();

  private:
    void check_statement() const;
    void check_column(int column) const;
    void take(SqlCursor& other);

    SqlConnection* connection_ = nullptr;
    sqlite3_stmt* statement_ = nullptr;
    bool eof_ = true;
    int columns_ = 0;
    bool owns_ = false;
};

// A prepared statement. One from SqlConnection::prepare_cached belongs to
// the connection: going (or finalize) resets it, clears its bindings and
// hands it back for the next call with the same text.
class SqlStatement {
  public:
    SqlStatement() = default;
    SqlStatement(SqlConnection* connection, sqlite3_stmt* statement, bool cached = false);
    SqlStatement(const SqlStatement&) = delete;
    SqlStatement& operator=(const SqlStatement&) = delete;
    SqlStatement(SqlStatement&& other) noexcept;
    SqlStatement& operator=(SqlStatement&& other) noexcept;
    ~SqlStatement();

    void bind(int parameter, int32_t value);
    // The engine reads the bytes where they are, when the statement runs:
    // they must stay as they are until then (every caller runs it at once).
    void bind(int parameter, const uint8_t* bytes, int length);
    void bind_null(int parameter);
    // Runs a statement without results; the number of rows changed.
    int execute();
    // Runs a query and positions a cursor on its first row. The cursor
    // borrows the statement: it must go before the statement does.
    SqlCursor query();
    void reset();
    void finalize();

  private:
    void check_usable() const;

    SqlConnection* connection_ = nullptr;
    sqlite3_stmt* statement_ = nullptr;
    bool cached_ = false;
};

class SqlConnection {
  public:
    SqlConnection() = default;
    SqlConnection(const SqlConnection&) = delete;
    SqlConnection& operator=(const SqlConnection&) = delete;
    ~SqlConnection();

    // Opens through the header VFS; by default read-write, creating the
    // file when absent. Every connection runs with secure_delete on:
    // deleted content is overwritten with zeros.
    void open(const char* path, SqlOpen mode = SqlOpen::kCreate);
    // Opens a new database in memory (for one to be written out whole).
    void open_memory();
    void close();
    bool is_open() const { return db_ != nullptr; }
    bool read_only() const { return read_only_; }

    // The bytes of the main database as a file of it would hold them
    // (SQLite's own header string included).
    std::string serialize();

    int execute(const char* sql);
    SqlCursor query(const char* sql);
    int scalar(const char* sql);
    SqlStatement prepare(const char* sql);
    // The statement for sql, compiled on the first call and kept until the
    // connection closes, so the hot reads and writes are not compiled
    // again every time. The caller holds mutex(). While the kept statement
    // is out, a nested call with the same text gets one of its own.
    SqlStatement prepare_cached(const char* sql);

    // True while an explicit transaction is open on this connection.
    bool in_transaction() const;
    void set_busy_timeout(int milliseconds);

    // Serialises whole operations on this connection across threads; held
    // by the store (and the table layer) for an operation and its
    // transaction.
    std::recursive_mutex& mutex() { return mutex_; }

    sqlite3* raw() const { return db_; }

    // Starts the step budget of a statement; the wrappers call it before a
    // statement's first step.
    void begin_statement() { steps_ = 0; }

  private:
    friend class SqlStatement;
    struct KeptStatement {
        std::string sql;
        sqlite3_stmt* statement;
        bool in_use;
    };

    void check_open() const;
    sqlite3_stmt* compile(const char* sql);
    void adopt(sqlite3* db, bool read_only);
    static int on_progress(void* connection);
    // Takes a kept statement back: reset, bindings cleared, free again.
    void give_back(sqlite3_stmt* statement);
    void finalize_kept();

    sqlite3* db_ = nullptr;
    bool read_only_ = false;
    int busy_timeout_ms_ = kDefaultBusyTimeoutMs;
    int64_t steps_ = 0;  // engine steps of the running statement, in periods
    std::recursive_mutex mutex_;
    // Guarded by mutex_ (held by every caller of prepare_cached). A
    // handful of entries, one per hot statement text.
    std::vector<KeptStatement> kept_;
};

}  // namespace lorvex
