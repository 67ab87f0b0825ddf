// The private file header: every database file of the store (private
// databases, "proj.pdb", "dir_thumb.pdb") is an SQLite file whose first 16
// bytes are kDbHeader instead of SQLite's own string. The header VFS makes
// that exchange on every read and write of a main database file. Nothing
// here is owned by a caller; any thread may call.
#pragma once

#include <cstddef>
#include <cstdint>

namespace lorvex {

// Bytes 0..15 of every database file: 15 ASCII characters and a zero byte.
// They stand where SQLite keeps its own header string.
inline constexpr char kDbHeader[16] = "QVDB_1116_Ver01";
inline constexpr size_t kDbHeaderSize = 16;
inline constexpr size_t kDbMagicSize = 15;

// Registers the header VFS with SQLite (once per process). Returns its
// name, to pass to sqlite3_open_v2, or null when SQLite refused it.
const char* sql_header_vfs();

// True when the file is a regular file that can be read and its first 15
// bytes are the private magic. The 16th byte is not looked at. Never waits
// on a pipe or device.
[[nodiscard]] bool store_is_database_file(const char* path);

// ---- Faults, for tests ----------------------------------------------------
// Tests make the store meet a failing disk here. Every write, sync and read
// the VFS passes on (database files and their journals, any thread) is
// counted from the last call of sql_vfs_fail_at; the n-th of the kind (1 is
// the first) then fails with SQLite's I/O error instead of reaching the
// disk, and with sticky every one after it too, as on a disk that stays
// full; the writes and syncs the store makes itself when it writes out a
// new database count as well. n = 0 only restarts the count. The program
// never arms the switch.
enum class VfsFault { kWrite = 0, kSync = 1, kRead = 2 };
void sql_vfs_fail_at(VfsFault kind, int64_t n, bool sticky);
// How many operations of the kind were counted since the last call of
// sql_vfs_fail_at for it (failed ones included).
int64_t sql_vfs_count(VfsFault kind);

// Counts one operation the store makes on a database file outside SQLite
// (writing out a new database); true when the fault switch fails it.
[[nodiscard]] bool sql_vfs_fault_now(VfsFault kind);

}  // namespace lorvex
