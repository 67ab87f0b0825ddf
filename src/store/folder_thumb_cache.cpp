#include "store/folder_thumb_cache.h"

#include "store/internal/config_db.h"
#include "store/internal/tables.h"

namespace lorvex {
namespace {

ConfigDb& cache_db() {
    static ConfigDb db;
    return db;
}

// Any existing file is taken as the cache; one that is not a cache fails
// its lookups. The cache can be rebuilt from the pictures, so its commits
// skip the sync: a write-ahead log synced only at checkpoints. A crash of
// the machine may lose the last thumbnails stored, never corrupt the file.
// Its page cache holds the rows of a few thousand thumbnails (8 MB), so a
// folder seen again is read from memory rather than through the file.
constexpr ConfigDbKind kFolderThumbCache{
    DbKind::ThumbCache, nullptr, table_thumb_create,
    "pragma journal_mode=WAL; pragma synchronous=NORMAL; pragma cache_size=-8192;"};

}  // namespace

int thumbcache_open(const char* path) {
    return config_db_open(&cache_db(), path, kFolderThumbCache);
}

int thumbcache_close() {
    return config_db_close(&cache_db());
}

SqlConnection* thumbcache_handle() {
    ConfigDb& t = cache_db();
    std::lock_guard<std::mutex> lock(t.mutex);
    return t.connection.get();
}

int thumbcache_insert(SqlConnection* connection, const thumb_entry* entries, int32_t count) {
    if (connection == nullptr || entries == nullptr || count <= 0) return -1;
    return table_thumb_insert(connection, entries, count);
}

thumb_lookup* thumbcache_lookup(SqlConnection* connection, const uint32_t key[4]) {
    return table_thumb_lookup(connection, key);
}

int thumbcache_remove_path(SqlConnection* connection, const char* path, int32_t length) {
    return table_thumb_delete_path(connection, path, length);
}

void thumbcache_free(thumb_lookup* result) {
    table_thumb_free(result);
}

}  // namespace lorvex
