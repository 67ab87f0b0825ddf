/*
 * Turns SQLite result codes into named exceptions and keeps, for each thread, the details of the
 * last engine failure. sql_throw_engine_error records the failure through sql_note_failure before
 * it builds a CppSQLite3Exception whose detail comes from sql_engine_message. Because of that
 * order, sql_last_failure on the same thread already reflects the exception a caller has just
 * caught. The message names its code through sql_code_name's table, which lists the wrapper-only
 * kCppSqliteError next to the engine's codes.
 */
#include "store/internal/sql_error.h"

#include <sqlite3.h>

#include <cstdio>

namespace lorvex {

// Only primary codes match. An extended code such as SQLITE_IOERR_WRITE is a different value from
// SQLITE_IOERR, so it falls to the default name.
const char* sql_code_name(int code) {
    switch (code) {
        case SQLITE_OK:
            return "SQLITE_OK";
        case SQLITE_ERROR:
            return "SQLITE_ERROR";
        case SQLITE_INTERNAL:
            return "SQLITE_INTERNAL";
        case SQLITE_PERM:
            return "SQLITE_PERM";
        case SQLITE_ABORT:
            return "SQLITE_ABORT";
        case SQLITE_BUSY:
            return "SQLITE_BUSY";
        case SQLITE_LOCKED:
            return "SQLITE_LOCKED";
        case SQLITE_NOMEM:
            return "SQLITE_NOMEM";
        case SQLITE_READONLY:
            return "SQLITE_READONLY";
        case SQLITE_INTERRUPT:
            return "SQLITE_INTERRUPT";
        case SQLITE_IOERR:
            return "SQLITE_IOERR";
        case SQLITE_CORRUPT:
            return "SQLITE_CORRUPT";
        case SQLITE_NOTFOUND:
            return "SQLITE_NOTFOUND";
        case SQLITE_FULL:
            return "SQLITE_FULL";
        case SQLITE_CANTOPEN:
            return "SQLITE_CANTOPEN";
        case SQLITE_PROTOCOL:
            return "SQLITE_PROTOCOL";
        case SQLITE_EMPTY:
            return "SQLITE_EMPTY";
        case SQLITE_SCHEMA:
            return "SQLITE_SCHEMA";
        case SQLITE_TOOBIG:
            return "SQLITE_TOOBIG";
        case SQLITE_CONSTRAINT:
            return "SQLITE_CONSTRAINT";
        case SQLITE_MISMATCH:
            return "SQLITE_MISMATCH";
        case SQLITE_MISUSE:
            return "SQLITE_MISUSE";
        case SQLITE_NOLFS:
            return "SQLITE_NOLFS";
        case SQLITE_AUTH:
            return "SQLITE_AUTH";
        case SQLITE_FORMAT:
            return "SQLITE_FORMAT";
        case SQLITE_RANGE:
            return "SQLITE_RANGE";
        case SQLITE_ROW:
            return "SQLITE_ROW";
        case SQLITE_DONE:
            return "SQLITE_DONE";
        case kCppSqliteError:
            return "CPPSQLITE_ERROR";
        default:
            return "UNKNOWN_ERROR";
    }
}

CppSQLite3Exception::CppSQLite3Exception(int code, const char* detail) : code_(code) {
    const char* name = sql_code_name(code);
    const char* text = detail != nullptr ? detail : "";
    // First pass only measures: snprintf with a null buffer and size 0 returns the length the text
    // needs, not counting the terminator.
    int n = std::snprintf(nullptr, 0, "%s[%d]: %s", name, code, text);
    // A negative return (an encoding failure) leaves the message empty rather than sized from a
    // bogus count.
    message_.resize(n > 0 ? static_cast<size_t>(n) : 0);
    // The size passed counts the terminator that std::string keeps just past size(), so the whole
    // text is written. For example, "SQLITE_BUSY[5]: database is locked" is 34 characters, and 35
    // bytes are written.
    std::snprintf(message_.data(), message_.size() + 1, "%s[%d]: %s", name, code, text);
}

namespace {
// One record per thread, so a failure on another thread's connection cannot overwrite what this
// thread reads back.
thread_local SqlFailure last_failure;
}  // namespace

void sql_note_failure(sqlite3* db, int code) {
    last_failure.code = code;
    // Without a connection there is no extended code or errno to ask for. The primary code stands
    // in for the extended one, and the errno is 0.
    last_failure.extended_code = db != nullptr ? sqlite3_extended_errcode(db) : code;
    last_failure.system_errno = db != nullptr ? sqlite3_system_errno(db) : 0;
}

SqlFailure sql_last_failure() {
    return last_failure;
}

// The failure is noted before the throw, so sql_last_failure is already set when the caller's
// catch runs.
void sql_throw_engine_error(sqlite3* db, int code) {
    sql_note_failure(db, code);
    throw CppSQLite3Exception(code, sql_engine_message(db, code).c_str());
}

std::string sql_engine_message(sqlite3* db, int code) {
    // Newer engines shortened this text; the layer keeps the established one.
    if (code == SQLITE_NOTADB) return "file is encrypted or is not a database";
    // With a connection, the engine's last message for it is used; without one, the engine's fixed
    // text for the code.
    const char* text = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    return text != nullptr ? text : "";
}

}  // namespace lorvex
