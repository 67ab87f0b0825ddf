// What a database file holds of its items, read through the store: for
// every id below the counter (and every row beyond it), which of the four
// pieces of an item are there. An item is whole (all four) or absent (none);
// anything else is damage. Test threads only.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace lorvex::testing {

enum ItemPiece : int {
    kPieceRow = 1,
    kPieceData = 2,
    kPieceThumbnail = 4,
    kPieceName = 8,
    kWholeItem = 15,
};

struct ItemCensus {
    bool opened = false;            // the store opened the file
    int32_t next_id = 0;            // the counter
    std::map<int32_t, int> pieces;  // id -> ItemPiece bits, for ids with any piece
    // Ids whose pieces are neither none nor all, as text ("7: row, data").
    std::string partial() const;
};

// Opens path in a store slot of its own (password may be empty for a plain
// database), reads every item's pieces and closes it again.
ItemCensus take_census(const std::string& path, const std::string& password);

}  // namespace lorvex::testing
