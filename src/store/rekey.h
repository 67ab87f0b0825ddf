// Changing the password or the cipher chain of a closed private database:
// every data and thumbnail blob and the check value are enciphered again
// into a new file beside the old one, the new file is checked item by item
// against the old, synced, and renamed over the old one, so the path holds
// either the old or the new database whole at every moment. Used by
// lorvex-db rekey and the window's "Change Password...". The calls block;
// any one thread at a time (they take no registry place).
#pragma once

#include <cstdint>
#include <functional>

namespace lorvex {

// Results of store_rekey beyond 0, kStoreFailed (-1), kStoreCannotOpen (-2)
// and kStoreWrongPassword (-3).
inline constexpr int32_t kStoreInUse = -4;      // open in this or another program
inline constexpr int32_t kStoreNoSpace = -5;    // the new file could not be written (disk full)
inline constexpr int32_t kStoreDamaged = -6;    // a blob of the old file cannot be deciphered
inline constexpr int32_t kStoreCancelled = -7;  // the progress callback said stop

// Keep the database's own chain (only the password changes).
inline constexpr int32_t kRekeyKeepChain = -1;

struct rekey_request {
    const char* path = nullptr;
    // The database's password; a plain database takes any (even empty).
    const char* old_password = nullptr;
    int32_t old_length = 0;
    // The new chain: 1 to 6 cipher ids, 0 for a plain database (no password
    // then), or kRekeyKeepChain.
    const uint32_t* cipher_ids = nullptr;
    int32_t cipher_count = kRekeyKeepChain;
    // 1 to 32 bytes, for an enciphered result.
    const char* new_password = nullptr;
    int32_t new_length = 0;
    // Called before each blob is copied and before each is checked (done
    // counts both passes up to total); returning false stops the change and
    // leaves the old file as it was. May be empty.
    std::function<bool(int64_t done, int64_t total)> progress;
};

struct rekey_outcome {
    int32_t result = -1;
    // The system's error number of the failing file operation (ENOSPC for a
    // full disk), 0 when none applies.
    int os_error = 0;
    // kStoreDamaged: the key of the blob that could not be deciphered.
    int32_t damaged_key = 0;
};

// Re-enciphers the database at path as request says. 0 when the path now
// holds the new database; on any other result the file at path is the old
// one, untouched, and no file of this call is left beside it. Refused with
// kStoreInUse while any process (this one included) has the database open.
// A new file beside the old one needs room for a whole copy of it; it takes
// the old file's permissions. No new file is left behind even when the
// process is killed: a small watcher process removes it (see rekey.cpp).
[[nodiscard]] rekey_outcome store_rekey(const rekey_request& request);

// The cipher ids recorded in the closed database at path, without its
// password: their count (0 for a plain database, at most capacity), or -1
// when the file is not a readable database or capacity is too small.
[[nodiscard]] int32_t store_file_cipher_ids(const char* path, uint32_t* ids, int32_t capacity);

// Checks password against the closed database at path without changing
// it: 0 when it opens the database (a plain one takes any), else
// kStoreWrongPassword, or kStoreFailed when the file is not a readable
// database.
[[nodiscard]] int store_file_check_password(const char* path, const char* password,
                                            int32_t password_length);

}  // namespace lorvex
