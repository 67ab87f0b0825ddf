/*
 * Keeps the process's single list of known databases in one ConfigDb, opened through
 * config_db_open with kWorkspaceList, which pairs the version check in accept_list with the table
 * setup in build_list. Every later call goes through with_workspace, which holds the list's mutex
 * for the whole call and returns the caller's fail value while no connection is open. The path for
 * index n is a record in kPathTable under key kKeyWorkspacePathBase + n. The current index is a
 * setting under kKeyWorkspaceCurrent.
 */
#include "store/workspace_list.h"

#include <cstring>

#include "store/internal/config_db.h"
#include "store/internal/tables.h"

namespace lorvex {
namespace {

// Function-local static: one ConfigDb for the whole process, built on first use and shared by
// every call here.
ConfigDb& workspace_db() {
    static ConfigDb db;
    return db;
}

// Only a list of the right version is ever read or written.
int accept_list(SqlConnection* c) {
    // table_setting_read must report 1 (found) and the value must equal kWorkspaceVersion; a
    // missing key or any other version gives -1.
    int32_t version = 0;
    return table_setting_read(c, kKeyWorkspaceVersion, &version) == 1 &&
                   version == kWorkspaceVersion
               ? 0
               : -1;
}

int build_list(SqlConnection* c) {
    // Path table, settings table, version, then current index 0; the || chain stops at the first
    // step that fails and returns -1.
    if (table_blob_create(c, kPathTable) != 0 || table_setting_create(c) != 0 ||
        table_setting_write(c, kKeyWorkspaceVersion, kWorkspaceVersion) != 0 ||
        table_setting_write(c, kKeyWorkspaceCurrent, 0) != 0) {
        return -1;
    }
    return 0;
}

constexpr ConfigDbKind kWorkspaceList{DbKind::Workspace, accept_list, build_list};

// R is taken from fail's type, which is why callers that return int32_t pass int32_t{-1}. The lock
// is held until op returns.
template <typename R, typename Op>
R with_workspace(R fail, Op&& op) {
    ConfigDb& w = workspace_db();
    std::lock_guard<std::mutex> lock(w.mutex);
    if (!w.connection) return fail;
    return op(w.connection.get());
}

// 0..32 inclusive, one index more than workspace_free_index scans.
bool workspace_index_ok(int32_t n) {
    return n >= 0 && n <= kWorkspaceLastIndex;
}

}  // namespace

int workspace_open(const char* path) {
    return config_db_open(&workspace_db(), path, kWorkspaceList);
}

int workspace_close() {
    return config_db_close(&workspace_db());
}

int32_t workspace_capacity() {
    return kWorkspaceCapacity;
}

int32_t workspace_free_index() {
    return with_workspace(int32_t{-1}, [](SqlConnection* c) -> int32_t {
        // Only 0..31 are scanned, so index 32 is never offered as free. Each row read is freed at
        // once; only whether it exists matters.
        for (int32_t n = 0; n < kWorkspaceCapacity; ++n) {
            blob_record* row = table_blob_read(c, kPathTable, kKeyWorkspacePathBase + n);
            if (row == nullptr) return n;
            table_blob_free(row);
        }
        return -1;
    });
}

int workspace_add_path(int32_t n, const char* bytes, int32_t length) {
    // Arguments are checked before the lock is taken. A length of 0 passes and stores an empty
    // path.
    if (!workspace_index_ok(n) || bytes == nullptr || length < 0 || length > kWorkspacePathMax) {
        return -1;
    }
    return with_workspace(-1, [&](SqlConnection* c) {
        // An existing path for n is never replaced: it must be removed first.
        blob_record* row = table_blob_read(c, kPathTable, kKeyWorkspacePathBase + n);
        if (row != nullptr) {
            table_blob_free(row);
            return -1;
        }
        // The record points at the caller's bytes for the insert; nothing is copied here.
        blob_record in{kKeyWorkspacePathBase + n,
                       reinterpret_cast<uint8_t*>(const_cast<char*>(bytes)),
                       static_cast<uint32_t>(length)};
        return table_blob_insert(c, kPathTable, &in, 1);
    });
}

int workspace_remove_path(int32_t n) {
    if (!workspace_index_ok(n)) return -1;
    return with_workspace(-1, [&](SqlConnection* c) {
        return table_blob_delete(c, kPathTable, kKeyWorkspacePathBase + n);
    });
}

int workspace_get_path(int32_t n, char* buffer, int32_t size) {
    // A size below kWorkspacePathMax fails even when the stored path would fit.
    if (!workspace_index_ok(n) || buffer == nullptr || size < kWorkspacePathMax) return -1;
    return with_workspace(-1, [&](SqlConnection* c) {
        blob_record* row = table_blob_read(c, kPathTable, kKeyWorkspacePathBase + n);
        if (row == nullptr) return -1;
        int result = -1;
        // A stored path longer than size gives -1 and leaves buffer untouched. A 260-byte path in
        // a 260-byte buffer fits exactly, with no zero byte after it.
        if (row->length <= static_cast<uint32_t>(size)) {
            std::memset(buffer, 0, static_cast<size_t>(size));
            if (row->length > 0) std::memcpy(buffer, row->data, row->length);
            result = 0;
        }
        table_blob_free(row);
        return result;
    });
}

int32_t workspace_get_current() {
    return with_workspace(int32_t{-1}, [](SqlConnection* c) -> int32_t {
        int32_t value = 0;
        int found = table_setting_read(c, kKeyWorkspaceCurrent, &value);
        // A missing key or a failed read both give 0, the same as a recorded index 0.
        return found == 1 ? value : 0;
    });
}

}  // namespace lorvex
