// Errors of the SQL access layer: the exception every wrapper throws and the
// names of SQLite's result codes it carries in its message. Plain values,
// any thread.
#pragma once

#include <string>

struct sqlite3;

namespace lorvex {

// Error code of failures found by the wrappers rather than by the engine.
inline constexpr int kCppSqliteError = 1000;

// Name of an SQLite result code ("SQLITE_BUSY", ...; "UNKNOWN_ERROR" for
// codes outside the table, 26 among them).
const char* sql_code_name(int code);

class CppSQLite3Exception {
  public:
    // message() becomes "<name>[<code>]: <detail>".
    CppSQLite3Exception(int code, const char* detail);
    int code() const { return code_; }
    const char* message() const { return message_.c_str(); }

  private:
    int code_;
    std::string message_;
};

// The engine's text for a failure with this code on db (or for the code
// alone when db is null).
std::string sql_engine_message(sqlite3* db, int code);

// Throws the engine's current error of db with the given result code.
[[noreturn]] void sql_throw_engine_error(sqlite3* db, int code);

// The last failure the engine reported on this thread, as thrown: its result
// code and the system's error number of the file operation behind it (0
// when none). The table layer turns exceptions into -1; a caller that must
// tell a full disk from other failures looks here right after one.
struct SqlFailure {
    int code = 0;
    int extended_code = 0;  // the engine's extended result code (SQLITE_IOERR_WRITE, ...)
    int system_errno = 0;
};
void sql_note_failure(sqlite3* db, int code);
SqlFailure sql_last_failure();

}  // namespace lorvex
