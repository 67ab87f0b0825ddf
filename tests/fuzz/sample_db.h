// Small private databases for the fuzz targets and their corpus, made
// through the store and the engine's own add path: a few tiny pictures in
// several formats (so thumbnails take both codec routes), classes, albums,
// stars and hits. Also a bare SQLite connection through the header VFS, for
// the edits a target makes to a file behind the store's back. Main thread.
#pragma once

#include <string>

struct sqlite3;

namespace lorvex::fuzz {

struct SampleOptions {
    bool enciphered = false;  // rijndael then twofish, kFuzzPassword
    int items = 6;            // pictures added, formats taken in turn
    bool labels = true;       // three classes and two albums with members
    int page_size = 1024;     // the file is repacked to this page size
};

// Makes a new database at path (which must not exist). 0, or -1 and *error.
int make_sample_database(const std::string& path, const SampleOptions& options, std::string* error);

// A connection to a database file through the header VFS, closed when it
// goes. exec runs SQL and says whether it worked; a statement that fails
// leaves the file as SQLite leaves it.
class RawDb {
  public:
    explicit RawDb(const std::string& path);
    ~RawDb();
    RawDb(const RawDb&) = delete;
    RawDb& operator=(const RawDb&) = delete;

    bool ok() const { return db_ != nullptr; }
    bool exec(const std::string& sql);
    // Runs sql with ?1 bound to blob (and ?2 to key when given).
    bool exec_with_blob(const std::string& sql, const std::string& blob);
    // The blob of the first row sql returns; false when there is none.
    bool query_blob(const std::string& sql, std::string* blob);
    sqlite3* raw() const { return db_; }

  private:
    sqlite3* db_ = nullptr;
};

}  // namespace lorvex::fuzz
