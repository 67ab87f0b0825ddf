// Every engine failure becomes a CppSQLite3Exception carrying the engine's
// result code and text; a statement that failed is finalised or reset
// before the throw, so nothing is left running on the connection.
//
// The step budget: SQLite calls on_progress every kProgressPeriod virtual
// machine steps; the count starts again with each statement (compile,
// execute, a prepared statement's execute) and a statement that exceeds
// kStatementStepBudget is interrupted, failing like any engine error.

#include "store/internal/sql.h"

#include <sqlite3.h>

#include <cstdlib>
#include <string>

#include "store/header_vfs.h"

namespace lorvex {
namespace {

// SQLite calls on_progress once per this many virtual machine steps, so steps_ counts thousands of
// steps; for instance a budget of 2500 steps gives 2500 / 1000 = 2, and the statement is
// interrupted on the third call, after about 3000 steps.
constexpr int kProgressPeriod = 1000;

}  // namespace

// ---- SqlCursor --------------------------------------------------------------

SqlCursor::SqlCursor(SqlConnection* connection, sqlite3_stmt* statement, bool at_end, bool owns)
    : connection_(connection), statement_(statement), eof_(at_end), owns_(owns) {
    // The column count is read once; a cursor without a statement has zero columns, so
    // check_column rejects every index on it.
    columns_ = statement != nullptr ? sqlite3_column_count(statement) : 0;
}

// Copying hands the statement over: the source is left without a statement or ownership, so only
// one cursor ever finalises an owned statement.
SqlCursor::SqlCursor(SqlCursor& other) {
    take(other);
}

// This cursor's own statement is finalised before the other's is taken; the self-check keeps it
// from finalising the very statement it is about to take.
SqlCursor& SqlCursor::operator=(SqlCursor& other) {
    if (this != &other) {
        finalize();
        take(other);
    }
    return *this;
}

SqlCursor::SqlCursor(SqlCursor&& other) noexcept {
    take(other);
}

SqlCursor& SqlCursor::operator=(SqlCursor&& other) noexcept {
    if (this != &other) {
        finalize();
        take(other);
    }
    return *this;
}

// Only an owned statement is finalised; one borrowed from a SqlStatement is left for that
// statement to reset or give back.
SqlCursor::~SqlCursor() {
    finalize();
}

void SqlCursor::take(SqlCursor& other) {
    connection_ = other.connection_;
    statement_ = other.statement_;
    eof_ = other.eof_;
    columns_ = other.columns_;
    owns_ = other.owns_;
    other.statement_ = nullptr;
    other.owns_ = false;
}

// After a failed step or a hand-over statement_ is null, so every later call throws here instead
// of touching a finalised statement.
void SqlCursor::check_statement() const {
    if (statement_ == nullptr) {
        throw CppSQLite3Exception(kCppSqliteError, "Null Virtual Machine pointer");
    }
}

// Valid indexes run from 0 to columns_ - 1: with 3 columns, -1 and 3 both throw.
void SqlCursor::check_column(int column) const {
    check_statement();
    if (column < 0 || column > columns_ - 1) {
        throw CppSQLite3Exception(kCppSqliteError, "Invalid field index requested");
    }
}

bool SqlCursor::eof() const {
    check_statement();
    return eof_;
}

// begin_statement is not called here, so every row stepped through shares the step budget that
// began when the statement was compiled or run.
void SqlCursor::next_row() {
    check_statement();
    int rc = sqlite3_step(statement_);
    if (rc == SQLITE_DONE) {
        eof_ = true;
    } else if (rc != SQLITE_ROW) {
        // On an engine error an owned statement is finalised and a borrowed one reset, and the
        // cursor becomes unusable before the throw.
        if (owns_) {
            sqlite3_finalize(statement_);
        } else {
            sqlite3_reset(statement_);
        }
        statement_ = nullptr;
        owns_ = false;
        sql_throw_engine_error(connection_ != nullptr ? connection_->raw() : nullptr, rc);
    }
}

// SQL NULL gives null_value rather than the 0 that sqlite3_column_int would return, so callers can
// tell a missing value from a stored zero.
int32_t SqlCursor::int_field(int column, int32_t null_value) const {
    check_column(column);
    if (sqlite3_column_type(statement_, column) == SQLITE_NULL) return null_value;
    return sqlite3_column_int(statement_, column);
}

// The pointer is fetched before the length, the order SQLite asks for; both stay valid only until
// the next step, reset or finalise, and an empty blob may come back as null with length 0.
const uint8_t* SqlCursor::blob_field(int column, int& length) const {
    check_column(column);
    const void* bytes = sqlite3_column_blob(statement_, column);
    length = sqlite3_column_bytes(statement_, column);
    return static_cast<const uint8_t*>(bytes);
}

// A NULL column gives a null pointer; the text belongs to SQLite and lives only until the next
// step, reset or finalise.
const char* SqlCursor::column_text(int column) const {
    check_column(column);
    return reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
}

void SqlCursor::finalize() {
    if (statement_ != nullptr && owns_) sqlite3_finalize(statement_);
    statement_ = nullptr;
    owns_ = false;
}

// ---- SqlStatement -----------------------------------------------------------

SqlStatement::SqlStatement(SqlConnection* connection, sqlite3_stmt* statement, bool cached)
    : connection_(connection), statement_(statement), cached_(cached) {}

// The source's statement is nulled so its destructor neither finalises nor gives back the
// statement now held here.
SqlStatement::SqlStatement(SqlStatement&& other) noexcept
    : connection_(other.connection_), statement_(other.statement_), cached_(other.cached_) {
    other.statement_ = nullptr;
}

SqlStatement& SqlStatement::operator=(SqlStatement&& other) noexcept {
    if (this != &other) {
        finalize();
        connection_ = other.connection_;
        statement_ = other.statement_;
        cached_ = other.cached_;
        other.statement_ = nullptr;
    }
    return *this;
}

SqlStatement::~SqlStatement() {
    finalize();
}

// Both the connection and the statement are checked, so a statement outliving a closed connection
// throws instead of reaching the engine.
void SqlStatement::check_usable() const {
    if (connection_ == nullptr || !connection_->is_open()) {
        throw CppSQLite3Exception(kCppSqliteError, "Database not open");
    }
    if (statement_ == nullptr) {
        throw CppSQLite3Exception(kCppSqliteError, "Null Virtual Machine pointer");
    }
}

// Parameters are numbered from 1, as in SQLite; an index out of range fails with SQLite's own
// code.
void SqlStatement::bind(int parameter, int32_t value) {
    check_usable();
    int rc = sqlite3_bind_int(statement_, parameter, value);
    if (rc != SQLITE_OK) throw CppSQLite3Exception(rc, "Error binding int param");
}

void SqlStatement::bind(int parameter, const uint8_t* bytes, int length) {
    check_usable();
    // SQLITE_STATIC makes SQLite keep the caller's pointer without copying, so the bytes must stay
    // alive until the statement has been executed, reset or rebound.
    int rc = sqlite3_bind_blob(statement_, parameter, bytes, length, SQLITE_STATIC);
    if (rc != SQLITE_OK) throw CppSQLite3Exception(rc, "Error binding blob param");
}

void SqlStatement::bind_null(int parameter) {
    check_usable();
    int rc = sqlite3_bind_null(statement_, parameter);
    if (rc != SQLITE_OK) throw CppSQLite3Exception(rc, "Error binding null param");
}

// begin_statement restarts the step budget for each run. Only one step is taken: a statement that
// yields a row is reported as misuse. The reset in both paths leaves the statement ready to be
// bound and run again.
int SqlStatement::execute() {
    check_usable();
    connection_->begin_statement();
    int rc = sqlite3_step(statement_);
    if (rc == SQLITE_DONE) {
        int changed = sqlite3_changes(connection_->raw());
        sqlite3_reset(statement_);
        return changed;
    }
    sqlite3_reset(statement_);
    sql_throw_engine_error(connection_->raw(), rc == SQLITE_ROW ? SQLITE_MISUSE : rc);
}

// The cursor borrows the statement (owns is false), so this SqlStatement must outlive it, and its
// next run resets the rows the cursor was reading.
SqlCursor SqlStatement::query() {
    check_usable();
    connection_->begin_statement();
    int rc = sqlite3_step(statement_);
    if (rc == SQLITE_DONE) return SqlCursor(connection_, statement_, true, false);
    if (rc == SQLITE_ROW) return SqlCursor(connection_, statement_, false, false);
    sqlite3_reset(statement_);
    sql_throw_engine_error(connection_->raw(), rc);
}

void SqlStatement::reset() {
    check_usable();
    int rc = sqlite3_reset(statement_);
    if (rc != SQLITE_OK) sql_throw_engine_error(connection_->raw(), rc);
}

// A cached statement goes back to the connection's kept list, where give_back resets it and clears
// its bindings, instead of being finalised.
void SqlStatement::finalize() {
    if (statement_ == nullptr) return;
    if (cached_ && connection_ != nullptr) {
        connection_->give_back(statement_);
    } else {
        sqlite3_finalize(statement_);
    }
    statement_ = nullptr;
}

// ---- SqlConnection ----------------------------------------------------------

SqlConnection::~SqlConnection() {
    // sqlite3_close_v2 does not fail while statements are still out: SQLite defers the real close
    // until the last of them is finalised.
    finalize_kept();
    if (db_ != nullptr) sqlite3_close_v2(db_);
    db_ = nullptr;
}

void SqlConnection::check_open() const {
    if (db_ == nullptr) throw CppSQLite3Exception(kCppSqliteError, "Database not open");
}

// The VFS is checked before anything is closed, so a refused registration leaves any current
// connection open; close itself can throw when statements are still out.
void SqlConnection::open(const char* path, SqlOpen mode) {
    const char* vfs = sql_header_vfs();
    if (vfs == nullptr) throw CppSQLite3Exception(kCppSqliteError, "Header VFS unavailable");
    if (path == nullptr) throw CppSQLite3Exception(SQLITE_CANTOPEN, "No file name");
    close();
    const int flags = mode == SqlOpen::kReadOnly    ? SQLITE_OPEN_READONLY
                      : mode == SqlOpen::kReadWrite ? SQLITE_OPEN_READWRITE
                                                    : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path, &db, flags, vfs);
    if (rc != SQLITE_OK) {
        // The message is read before the handle is closed, because SQLite may return a handle even
        // from a failed open and the text lives on it.
        std::string text = sql_engine_message(db, rc);
        if (db != nullptr) sqlite3_close_v2(db);
        throw CppSQLite3Exception(rc, text.c_str());
    }
    adopt(db, mode == SqlOpen::kReadOnly);
}

// Opened with the default VFS, so the header VFS has no part in a database in memory.
void SqlConnection::open_memory() {
    close();
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        std::string text = sql_engine_message(db, rc);
        if (db != nullptr) sqlite3_close_v2(db);
        throw CppSQLite3Exception(rc, text.c_str());
    }
    adopt(db, false);
}

// db_ is set only after secure_delete succeeds, so a failure here closes the handle and leaves
// this object closed.
void SqlConnection::adopt(sqlite3* db, bool read_only) {
    // Deleted rows are overwritten with zeros, so a deleted picture or
    // thumbnail leaves no readable bytes in the file's free pages.
    int rc = sqlite3_exec(db, "pragma secure_delete = on;", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        std::string text = sql_engine_message(db, rc);
        sqlite3_close_v2(db);
        throw CppSQLite3Exception(rc, text.c_str());
    }
    db_ = db;
    read_only_ = read_only;
    // Nothing in a file may run code of its own or be written behind the
    // engine's back: defensive mode, an untrusted schema, no triggers, no
    // views, no extensions. Settings the engine does not take are fine to
    // miss (an older engine), so their results are not checked.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    // The handler receives this object's address, so the object must stay where it is while the
    // connection is open.
    sqlite3_progress_handler(db, kProgressPeriod, &SqlConnection::on_progress, this);
    // The stored timeout is applied again, so a timeout set while closed takes effect on every
    // later open.
    set_busy_timeout(busy_timeout_ms_);
}

// A nonzero return makes SQLite interrupt the running statement, which then fails with
// SQLITE_INTERRUPT like any other engine error.
int SqlConnection::on_progress(void* connection) {
    auto* c = static_cast<SqlConnection*>(connection);
    return ++c->steps_ > kStatementStepBudget / kProgressPeriod ? 1 : 0;
}

std::string SqlConnection::serialize() {
    check_open();
    sqlite3_int64 size = 0;
    // With flags 0 SQLite returns a copy of the main database allocated by itself; it is copied
    // into a string (which may hold zero bytes) and freed.
    unsigned char* bytes = sqlite3_serialize(db_, "main", &size, 0);
    if (bytes == nullptr) throw CppSQLite3Exception(SQLITE_NOMEM, "cannot serialize the database");
    std::string out(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
    sqlite3_free(bytes);
    return out;
}

void SqlConnection::close() {
    if (db_ == nullptr) return;
    finalize_kept();
    // Plain sqlite3_close returns SQLITE_BUSY while a statement is still out; then this throws and
    // db_ stays set, leaving the connection open.
    int rc = sqlite3_close(db_);
    if (rc != SQLITE_OK) sql_throw_engine_error(db_, rc);
    db_ = nullptr;
    read_only_ = false;
}

sqlite3_stmt* SqlConnection::compile(const char* sql) {
    check_open();
    if (sql == nullptr) throw CppSQLite3Exception(kCppSqliteError, "No SQL text");
    begin_statement();
    sqlite3_stmt* statement = nullptr;
    // A length of -1 reads the text up to its terminating zero; only the first statement is
    // compiled, and text holding nothing but blanks or comments yields no statement and throws
    // below.
    int rc = sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr);
    if (rc != SQLITE_OK) {
        if (statement != nullptr) sqlite3_finalize(statement);
        sql_throw_engine_error(db_, rc);
    }
    if (statement == nullptr) throw CppSQLite3Exception(kCppSqliteError, "Empty SQL statement");
    return statement;
}

// sqlite3_exec runs every statement in the text under one step budget, and the change count it
// returns is that of the last one.
int SqlConnection::execute(const char* sql) {
    check_open();
    begin_statement();
    char* error = nullptr;
    int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        sql_note_failure(db_, rc);
        // For SQLITE_NOTADB the connection's message is used instead of the text sqlite3_exec
        // reported.
        std::string text = rc == SQLITE_NOTADB ? sql_engine_message(db_, rc)
                           : error != nullptr  ? std::string(error)
                                               : sql_engine_message(db_, rc);
        sqlite3_free(error);
        throw CppSQLite3Exception(rc, text.c_str());
    }
    return sqlite3_changes(db_);
}

SqlCursor SqlConnection::query(const char* sql) {
    sqlite3_stmt* statement = compile(sql);
    int rc = sqlite3_step(statement);
    // The cursor owns this statement and finalises it when it goes.
    if (rc == SQLITE_DONE) return SqlCursor(this, statement, true, true);
    if (rc == SQLITE_ROW) return SqlCursor(this, statement, false, true);
    sqlite3_finalize(statement);
    sql_throw_engine_error(db_, rc);
}

// The first column of the first row is read as text and passed to atoi: "3" gives 3, while NULL or
// text that is not a number gives 0; further rows are ignored.
int SqlConnection::scalar(const char* sql) {
    SqlCursor cursor = query(sql);
    if (cursor.eof() || cursor.columns() < 1) {
        throw CppSQLite3Exception(kCppSqliteError, "Invalid scalar query");
    }
    const char* text = cursor.column_text(0);
    return text != nullptr ? std::atoi(text) : 0;
}

SqlStatement SqlConnection::prepare(const char* sql) {
    return SqlStatement(this, compile(sql));
}

// A kept statement serves one caller at a time: while it is out, a second caller gets a fresh
// uncached statement. Kept statements are never dropped until finalize_kept.
SqlStatement SqlConnection::prepare_cached(const char* sql) {
    check_open();
    if (sql == nullptr) throw CppSQLite3Exception(kCppSqliteError, "No SQL text");
    for (KeptStatement& kept : kept_) {
        if (kept.sql != sql) continue;
        if (kept.in_use) return prepare(sql);
        kept.in_use = true;
        return SqlStatement(this, kept.statement, true);
    }
    sqlite3_stmt* statement = compile(sql);
    kept_.push_back(KeptStatement{sql, statement, true});
    return SqlStatement(this, statement, true);
}

// Resetting and clearing bindings lets the next user start from the first row with every parameter
// NULL; a statement not in the list is ignored.
void SqlConnection::give_back(sqlite3_stmt* statement) {
    for (KeptStatement& kept : kept_) {
        if (kept.statement != statement) continue;
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        kept.in_use = false;
        return;
    }
}

// Statements that are not out are finalised; those still out are carried over to the new list.
void SqlConnection::finalize_kept() {
    // A statement still out stays kept (and the connection busy) until it
    // comes back.
    std::vector<KeptStatement> out;
    for (KeptStatement& kept : kept_) {
        if (kept.in_use) {
            out.push_back(kept);
        } else {
            sqlite3_finalize(kept.statement);
        }
    }
    kept_.swap(out);
}

// The engine leaves autocommit mode while a BEGIN is open, so zero means a transaction is running.
bool SqlConnection::in_transaction() const {
    return db_ != nullptr && sqlite3_get_autocommit(db_) == 0;
}

void SqlConnection::set_busy_timeout(int milliseconds) {
    busy_timeout_ms_ = milliseconds;
    if (db_ != nullptr) sqlite3_busy_timeout(db_, milliseconds);
}

}  // namespace lorvex
