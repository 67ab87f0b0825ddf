#include "store/internal/config_db.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <string>

namespace lorvex {
namespace {

// True when nothing of the file can be read without writing beside it: a
// write-ahead-log file in a folder this process may not write, whose
// shared-memory index it cannot make (SQLite answers "cannot open" or "read
// only" to a read). Such a file offers nothing to check, and every later
// read fails the same way.
bool unreadable(SqlConnection* c) {
    try {
        (void)c->scalar("select count(*) from sqlite_master;");
        return false;
    } catch (const CppSQLite3Exception& e) {
        const int code = e.code() & 0xff;
        return code == SQLITE_CANTOPEN || code == SQLITE_READONLY;
    }
}

}  // namespace

int config_db_open(ConfigDb* db, const char* path, const ConfigDbKind& kind) {
    if (db == nullptr || path == nullptr) return -1;
    std::lock_guard<std::mutex> lock(db->mutex);
    if (db->connection) return 0;
    struct stat st;
    const bool exists = ::stat(path, &st) == 0;
    auto c = std::make_unique<SqlConnection>();
    try {
        c->open(path);
    } catch (const CppSQLite3Exception&) {
        return -1;
    }
    if (kind.tuning != nullptr) {
        try {
            c->execute(kind.tuning);
        } catch (const CppSQLite3Exception&) {
        }
    }
    if (exists) {
        // A file whose schema is not the kind's own is damage or a stranger's
        // file: it is neither read nor written. One that cannot be read at
        // all stays open as it is: its lookups miss.
        std::string problem;
        if (table_check_schema(c.get(), kind.tables, &problem) != 0 && !unreadable(c.get())) {
            return -1;
        }
        if (kind.accept != nullptr && kind.accept(c.get()) != 0) return -1;
        // Older files lack the key indexes; a file that cannot take them
        // still works, only slower.
        (void)table_ensure_indexes(c.get(), kind.tables);
    } else if (table_atomically(c.get(), [&]() { return kind.build(c.get()); }) != 0) {
        return -1;
    }
    db->connection = std::move(c);
    return 0;
}

int config_db_close(ConfigDb* db) {
    if (db == nullptr) return -1;
    std::lock_guard<std::mutex> lock(db->mutex);
    if (!db->connection) return -1;
    try {
        std::lock_guard<std::recursive_mutex> busy(db->connection->mutex());
        db->connection->close();
    } catch (const CppSQLite3Exception&) {
        return -1;
    }
    db->connection.reset();
    return 0;
}

}  // namespace lorvex
