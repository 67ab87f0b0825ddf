// The private file header: every database file of the store (private
// databases, "proj.pdb", "dir_thumb.pdb") is an SQLite file whose first 16
// bytes are kDbHeader instead of SQLite's own string. The header VFS makes
// that exchange on every read and write of a main database file. Nothing
// here is owned by a caller; any thread may call.
#pragma once

#include <cstddef>

namespace lorvex {

// Bytes 0..15 of every database file: 15 ASCII characters and a zero byte.
// They stand where SQLite keeps its own header string.
inline constexpr char kDbHeader[16] = "QVDB_1116_Ver01";
inline constexpr size_t kDbHeaderSize = 16;
inline constexpr size_t kDbMagicSize = 15;

// Registers the header VFS with SQLite (once per process). Returns its
// name, to pass to sqlite3_open_v2, or null when SQLite refused it.
const char* sql_header_vfs();

// True when the file can be read and its first 15 bytes are the private
// magic. The 16th byte is not looked at.
[[nodiscard]] bool store_is_database_file(const char* path);

}  // namespace lorvex
