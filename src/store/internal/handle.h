// An open private database as the registry keeps it, and the lookup every
// store call makes before it touches the file. Shared by the registry
// (registry.cpp) and the item operations (items.cpp); nothing outside the
// store sees it. Handles are shared pointers: a call keeps its handle alive
// while another thread closes the database, and then finds it not ready.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "endec_subsys/endec.h"
#include "store/internal/sql.h"

namespace lorvex {

inline constexpr uint32_t kStoreHandleTag = 0x190795aa;

struct store_handle {
    uint32_t tag = 0;
    SqlConnection connection;
    // Everything below is guarded by connection.mutex().
    endec_chain* chain = nullptr;  // null for a plain database
    // The ids the chain was keyed with, in stage order, as the settings
    // record them.
    uint32_t cipher_ids[kEndecMaxStages] = {};
    int32_t cipher_count = 0;
    bool ready = false;  // open and verified
    // Where blobs are enciphered on their way in, kept between calls so a
    // run of adds does not allocate (and fault in) a new buffer each time.
    std::vector<uint8_t> seal_buffer;
    // A descriptor of the file holding a shared flock() for as long as the
    // database is open, so that a change of password (which replaces the
    // file) is refused while anyone has it open; -1 when none is held.
    int lock_fd = -1;
};

namespace internal {

// The handle of the lowest place holding db_id, or null. Takes the registry
// mutex only for the lookup.
std::shared_ptr<store_handle> find_handle(int32_t db_id);

// True when some place of the registry holds the file with this device and
// inode open.
bool registry_holds_file(dev_t device, ino_t inode);

// Reads the cipher list of a freshly connected handle, keys its chain with
// the password and checks the password against the check value. 0, -1
// (settings or records unreadable, no chain) or kStoreWrongPassword.
int verify_password(store_handle* h, const char* password, int32_t password_length);

// Writes the tables, settings, a fresh check value (sealed with h->chain)
// and the empty class and album tables of a new database on h's connection,
// in one transaction. 0 or -1.
int build_new_database(store_handle* h, const uint32_t* ids, int32_t cipher_count);
// The same on any connection (a new database in memory), sealed with chain
// (null for a plain database).
int build_new_database(SqlConnection* c, endec_chain* chain, const uint32_t* ids,
                       int32_t cipher_count);

// Makes the process undumpable: no core file, and no other user's process
// may trace it. Called whenever a database is about to be opened, and never
// undone, since deciphered pictures stay in freed memory after it closes.
void keep_process_private();

// Runs op(handle) under the database lock; fail when no open database has
// the id.
template <typename R, typename Op>
R with_db(int32_t db_id, R fail, Op&& op) {
    std::shared_ptr<store_handle> h = find_handle(db_id);
    if (!h || h->tag != kStoreHandleTag) return fail;
    std::lock_guard<std::recursive_mutex> lock(h->connection.mutex());
    if (!h->ready) return fail;
    return op(*h);
}

}  // namespace internal
}  // namespace lorvex
