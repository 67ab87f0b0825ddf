// An open private database as the registry keeps it, and the lookup every
// store call makes before it touches the file. Shared by the registry
// (registry.cpp) and the item operations (items.cpp); nothing outside the
// store sees it. Handles are shared pointers: a call keeps its handle alive
// while another thread closes the database, and then finds it not ready.
#pragma once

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
};

namespace internal {

// The handle of the lowest place holding db_id, or null. Takes the registry
// mutex only for the lookup.
std::shared_ptr<store_handle> find_handle(int32_t db_id);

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
