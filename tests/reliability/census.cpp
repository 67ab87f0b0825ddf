/*
 * Opens a database file in a store slot reserved for this purpose and records which of an item's
 * four pieces each id has, as bits in census.pieces. take_census first marks every row a
 * full-range query returns. It then probes data, thumbnail and name for each id from 1 up to the
 * counter, and finally for any row ids outside that range. partial() turns the map into text
 * listing only ids whose bits are neither empty nor kWholeItem.
 */
#include "census.h"

#include <climits>
#include <cstring>

#include "store/records.h"
#include "store/store.h"

namespace lorvex::testing {
namespace {

// A slot no test in this folder uses for anything else.
constexpr int32_t kCensusSlot = 29;

}  // namespace

std::string ItemCensus::partial() const {
    std::string text;
    for (const auto& [id, bits] : pieces) {
        if (bits == kWholeItem) continue;
        // Entries are joined with "; ", so ids 7 (row and data) and 9 (name) give "7: row data; 9:
        // name".
        text += (text.empty() ? "" : "; ") + std::to_string(id) + ":";
        if (bits & kPieceRow) text += " row";
        if (bits & kPieceData) text += " data";
        if (bits & kPieceThumbnail) text += " thumbnail";
        if (bits & kPieceName) text += " name";
    }
    return text;
}

ItemCensus take_census(const std::string& path, const std::string& password) {
    ItemCensus census;
    store_init();
    // An empty password becomes "-", so store_open always gets a key of at least one byte.
    const std::string key = password.empty() ? std::string("-") : password;
    if (store_open(path.c_str(), kCensusSlot, key.c_str(), static_cast<int32_t>(key.size())) != 0) {
        // On failure the census has opened false and no pieces.
        return census;
    }
    census.opened = true;
    census.next_id = store_next_item_id(kCensusSlot);
    std::map<int32_t, int>& pieces = census.pieces;
    int32_t count = 0;
    // Asks for every id from INT32_MIN to INT32_MAX, at most 9999 rows.
    query_result* rows = store_query_range(kCensusSlot, INT32_MIN, INT32_MAX, 9999, &count);
    for (int32_t k = 0; rows != nullptr && k < rows->count; ++k) {
        pieces[rows->items[k].id] |= kPieceRow;
    }
    store_free_result(rows);
    auto look = [&](int32_t id) {
        uint8_t* buffer = nullptr;
        uint32_t length = 0;
        if (store_get_data(kCensusSlot, id, &buffer, &length) == 0) pieces[id] |= kPieceData;
        store_free_buffer(buffer);
        // Cleared so a thumbnail call that leaves buffer untouched does not hand the already freed
        // pointer to store_free_buffer again.
        buffer = nullptr;
        if (store_get_thumbnail(kCensusSlot, id, &buffer, &length) == 0) {
            pieces[id] |= kPieceThumbnail;
        }
        store_free_buffer(buffer);
        if (blob_record* name = store_get_record(kCensusSlot, id)) {
            pieces[id] |= kPieceName;
            store_free_record(name);
        }
    };
    for (int32_t id = 1; id < census.next_id; ++id) look(id);
    // Walks a copy, so look's writes into pieces cannot disturb this loop.
    for (const auto& [id, bits] : std::map<int32_t, int>(pieces)) {
        if (id < 1 || id >= census.next_id) look(id);
    }
    (void)store_close(kCensusSlot);
    return census;
}

}  // namespace lorvex::testing
