#include "store/internal/config_db.h"

#include <sys/stat.h>

#include <string>

namespace lorvex {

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
        // file: it is neither read nor written.
        std::string problem;
        if (table_check_schema(c.get(), kind.tables, &problem) != 0) return -1;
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
