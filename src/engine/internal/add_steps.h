// The two halves of adding a file to a private database, shared by the
// one-file call (engine_add_file) and the grouped run (AddFilesRun): making
// everything that goes in, which touches no database and may run on any
// thread, and storing it, which runs on the caller's thread inside its
// transaction.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/codec.h"
#include "engine/transfer.h"
#include "store/records.h"

namespace lorvex::internal {

struct CodecBufferFree {
    void operator()(uint8_t* buffer) const { CodecImage::FreeMemory(buffer); }
};

// One file ready to be stored, or the reason it cannot be.
struct PreparedFile {
    // kTransferDone when ready, else why not.
    int32_t status = kTransferBadRequest;
    // Whether the add spends an item id: not for a name that cannot be
    // stored nor for a path that is plainly no file (a folder, a pipe).
    bool takes_id = false;
    std::string detail;  // what the codec said when the picture did not decode
    uint8_t name_record[kNameRecordSize] = {};
    std::vector<uint8_t> bytes;  // the file, unchanged
    std::unique_ptr<uint8_t, CodecBufferFree> thumbnail;
    int32_t thumbnail_length = 0;
    int64_t size = 0;
    int64_t created = 0;
};

// Reads path, decodes it and makes its encoded thumbnail. Any thread.
PreparedFile prepare_file(const char* path);

// Stores a ready file under item_id (data, thumbnail, item row, name
// record) as one transaction, or one savepoint inside the caller's; *row
// receives the item row. 0, or -1 with nothing of it left in the database.
[[nodiscard]] int store_prepared_file(int32_t slot, int32_t item_id, const PreparedFile& file,
                                      item_record* row);

// Takes the database's next item id and advances its counter, in the
// caller's transaction when there is one. -1 when either fails.
[[nodiscard]] int32_t take_item_id(int32_t slot);

// Removes an added picture's rows from the folder thumbnail cache, under
// every spelling of its path the grid may have used.
void forget_folder_thumbnail(const char* path);

}  // namespace lorvex::internal
