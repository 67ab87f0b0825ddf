// The folder thumbnail cache, "dir_thumb.pdb" beside the program: thumbnails
// of pictures in folders, keyed by thumb_cache_key (engine/thumbnail.h) so
// a folder is not decoded again on every visit. One cache per process,
// opened at start and closed at exit after the thumbnail loader has been
// joined. The connection is shared by the loader and the user-interface
// thread; each insert or lookup holds its lock. Lookups are the caller's
// until thumbcache_free.
#pragma once

#include <cstdint>

#include "store/records.h"

namespace lorvex {

// The cache's connection, opaque outside the store.
class SqlConnection;

// Opens (or creates with its table) unless open. 0 when open afterwards.
[[nodiscard]] int thumbcache_open(const char* path);
[[nodiscard]] int thumbcache_close();
// The open connection, or null. Valid until thumbcache_close, which runs at
// exit after the loader has been joined.
SqlConnection* thumbcache_handle();
// count > 0; all rows in one transaction. 0 or -1.
[[nodiscard]] int thumbcache_insert(SqlConnection* connection, const thumb_entry* entries,
                                    int32_t count);
// Rows read (0 = miss, 1 = hit, 2 = two rows) with the one of the latest
// file time, or null when the lookup failed.
[[nodiscard]] thumb_lookup* thumbcache_lookup(SqlConnection* connection, const uint32_t key[4]);
void thumbcache_free(thumb_lookup* result);
// Deletes every row of the picture at path (length bytes, as the rows record
// it), whatever its key, so that a picture moved into a private database
// leaves no thumbnail here. The file runs with secure_delete, so the rows'
// bytes do not stay in its free pages. Rows deleted, or -1.
[[nodiscard]] int thumbcache_remove_path(SqlConnection* connection, const char* path,
                                         int32_t length);

}  // namespace lorvex
