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

}  // namespace lorvex
