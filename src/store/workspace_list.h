// The list of known databases, "proj.pdb" beside the program: up to 33
// database paths (indexes 0..32; 0..31 are handed out as free places) and
// the index of the current one. One list per process, opened at start and
// closed at exit. Any thread may call; each call holds the list's lock for
// its duration. Paths are copied in and out; nothing is handed out.
#pragma once

#include <cstdint>

namespace lorvex {

inline constexpr int32_t kWorkspaceCapacity = 32;
inline constexpr int32_t kWorkspaceLastIndex = 32;  // paths may be kept for 0..32
inline constexpr int32_t kWorkspacePathMax = 260;

// Keys of the list's tables: paths in p_c, the rest in r.
inline constexpr int32_t kKeyWorkspacePathBase = 0x10000;  // + database index
inline constexpr int32_t kKeyWorkspaceVersion = 0x1ffff1;
inline constexpr int32_t kKeyWorkspaceCurrent = 0x20000;
inline constexpr int32_t kWorkspaceVersion = 0x10001000;

// Opens (or creates) the list unless it is open. A file whose version is not
// 0x10001000 leaves the list closed. 0 when the list is open afterwards.
[[nodiscard]] int workspace_open(const char* path);
[[nodiscard]] int workspace_close();
[[nodiscard]] int32_t workspace_capacity();
// Lowest n in 0..31 with no path, -1 when all have one or the list is closed.
[[nodiscard]] int32_t workspace_free_index();
// Records length (<= 260) bytes for n (0..32) when n has no path yet; -1
// when nothing was recorded.
[[nodiscard]] int workspace_add_path(int32_t n, const char* bytes, int32_t length);
[[nodiscard]] int workspace_remove_path(int32_t n);
// Zero-fills buffer (size >= 260 and >= the stored length) and copies the
// path in. 0, or -1 (no path, bad arguments, list closed).
[[nodiscard]] int workspace_get_path(int32_t n, char* buffer, int32_t size);
// Current database index (0 when none is recorded), -1 when closed.
[[nodiscard]] int32_t workspace_get_current();

}  // namespace lorvex
