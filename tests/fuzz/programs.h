// The words of the input programs of fuzz_engine_load and fuzz_folder_list,
// shared by the targets and the corpus generator that writes seeds in them.
#pragma once

#include <cstdint>

namespace lorvex::fuzz {

// ---- fuzz_engine_load -----------------------------------------------------

// Ends the edits; the actions follow.
inline constexpr uint8_t kEndOfEdits = 0xff;

// Edits, by op byte modulo kEditCount.
enum Edit : uint8_t {
    kEditItemColumn,    // row byte, column byte, value word
    kEditPatchRecord,   // record selector byte, offset word, bytes
    kEditResizeRecord,  // record selector byte, length word
    kEditDeleteRow,     // table byte (i, d_table, t_t, m_t), key selector byte
    kEditDuplicateRow,  // table byte, key selector byte
    kEditSetting,       // setting byte (next id, cipher count, version, stages 0, 1), value word
    kEditInsertItem,    // id word, size word
    kEditPatchBlob,     // table byte (d_table, t_t), key selector byte, offset word, bytes
    kEditCount,
};

// Key selectors: an item id (selector mod 10); for m_t a selector below 4
// (mod 16) names the check values and the class and album tables.
inline constexpr uint8_t kSelectClassTable = 2;
inline constexpr uint8_t kSelectAlbumTable = 3;

// Actions, by action byte modulo kActionCount; each takes an argument byte.
enum Action : uint8_t {
    kActionSortKey,
    kActionDirection,
    kActionThumbnail,  // as the thumbnail loader does
    kActionPicture,    // as the preloader does
    kActionItemInfo,
    kActionAddLabel,
    kActionRemoveLabel,
    kActionStarHit,
    kActionFilter,
    kActionDelete,
    kActionExport,
    kActionCopy,
    kActionLabelNames,
    kActionAddFile,
    kActionCount,
};

// ---- fuzz_folder_list -----------------------------------------------------

// A folder byte from here on takes raw bytes for the folder.
inline constexpr uint8_t kRawFolder = 0xc0;
// An entry kind from here on takes raw name and disk name bytes.
inline constexpr uint8_t kRawEntry = 0xc8;

// Steps, by step byte modulo kStepCount; each takes an argument word.
enum FolderStep : uint8_t {
    kStepSortKey,
    kStepForward,
    kStepReverse,
    kStepSetCurrent,
    kStepNext,
    kStepPrevious,
    kStepFirst,
    kStepLast,
    kStepRead,  // names and paths at a position, into a buffer of some size
    kStepRelist,
    kStepCount,
};

}  // namespace lorvex::fuzz
