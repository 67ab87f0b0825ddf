// The configuration databases beside the program ("proj.pdb", the list of
// known databases, and "dir_thumb.pdb", the folder thumbnail cache): each is
// one process-wide connection behind its own mutex, opened and closed by the
// one pair of calls below. Any thread may call them.
#pragma once

#include <memory>
#include <mutex>

#include "store/internal/sql.h"
#include "store/internal/tables.h"

namespace lorvex {

struct ConfigDb {
    std::mutex mutex;
    std::unique_ptr<SqlConnection> connection;  // guarded by mutex; null while closed
};

// What tells one kind of configuration database from another.
struct ConfigDbKind {
    DbKind tables;  // whose key indexes an existing file gets
    // Decides whether an existing file is of this kind before anything is
    // written to it: 0 to use it. Null accepts every file.
    int (*accept)(SqlConnection* c);
    // Writes the tables and first rows of a new file, as one transaction.
    int (*build)(SqlConnection* c);
    // Statements run on every connection once it is open (journal and sync
    // settings), or null. A file that refuses them still works as it is.
    const char* tuning = nullptr;
};

// Opens path into db unless db is open already, creating the file when
// there is none. An existing file the kind does not accept leaves db closed
// and the file untouched. 0 when db is open afterwards, else -1.
[[nodiscard]] int config_db_open(ConfigDb* db, const char* path, const ConfigDbKind& kind);
// Closes db, waiting for an operation that holds the connection. 0, or -1
// when db was not open or the file cannot be closed.
[[nodiscard]] int config_db_close(ConfigDb* db);

}  // namespace lorvex
