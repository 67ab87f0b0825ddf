// Adding many files in committed groups: each file ends exactly as a
// one-file add would leave it, a file is reported only once it is committed,
// and the engine learns of the new items.
#include "engine/add_run.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "browse/file_time.h"
#include "endec_subsys/endec.h"
#include "engine/engine.h"
#include "engine/picture_fixtures.h"
#include "engine/thumbnail.h"
#include "engine/transfer.h"
#include "store/store.h"
#include "support/temp_dir.h"

namespace lorvex {
namespace {

using testing::two_halves;

// Two ciphers that are passed together, with the count 2, whenever an enciphered database is
// created.
const uint32_t kTwoCiphers[] = {ENDEC_RIJNDAEL, ENDEC_TWOFISH};
constexpr char kPassword[] = "grouped";

class AddRunTest : public ::testing::Test {
  protected:
    void SetUp() override { store_init(); }
    // Calls `store_close` on slots 0 to 3 until it stops returning 0, so nothing a test opened
    // stays open into the next test.
    void TearDown() override {
        for (int32_t slot = 0; slot < 4; ++slot) {
            while (store_close(slot) == 0) {
            }
        }
    }

    // Creates a database file in the temp dir at the given slot; enciphered ones use `kPassword`
    // and both ciphers, while plain ones pass no password or cipher list. The path is returned
    // even if creation failed; only the non-fatal check records that.
    std::string make_db(int32_t slot, const std::string& name, bool enciphered) {
        const std::string path = dir.file(name);
        const int made =
            enciphered
                ? store_create(path.c_str(), slot, kStoreEnciphered, kPassword,
                               static_cast<int32_t>(std::strlen(kPassword)), kTwoCiphers, 2, 0)
                : store_create(path.c_str(), slot, kStorePlain, nullptr, 0, nullptr, 0, 0);
        EXPECT_EQ(made, 0) << name;
        return path;
    }

    std::string picture(const std::string& name, int32_t format, int width, int height) {
        // Writes a picture split into two halves at the given size and format; the path is
        // returned whether or not the write succeeded.
        EXPECT_TRUE(testing::write_picture(dir.file(name), two_halves(width, height), format));
        return dir.file(name);
    }

    // Every piece of an item as bytes, for comparing two databases.
    std::string pieces(int32_t slot, int32_t id) {
        // Joins data, thumbnail, blob record and the raw `item_record` bytes with "|", so a
        // missing piece leaves an empty segment and both databases are compared piece by piece.
        std::string out;
        uint8_t* buffer = nullptr;
        uint32_t length = 0;
        if (store_get_data(slot, id, &buffer, &length) == 0) {
            out.append(reinterpret_cast<char*>(buffer), length);
            store_free_buffer(buffer);
        }
        out += "|";
        if (store_get_thumbnail(slot, id, &buffer, &length) == 0) {
            out.append(reinterpret_cast<char*>(buffer), length);
            store_free_buffer(buffer);
        }
        out += "|";
        if (blob_record* record = store_get_record(slot, id)) {
            out.append(reinterpret_cast<char*>(record->data), record->length);
            store_free_record(record);
        }
        out += "|";
        int32_t count = 0;
        query_result* rows = store_query_range(slot, id, id, 1, &count);
        if (rows != nullptr && count == 1) {
            out.append(reinterpret_cast<const char*>(&rows->items[0]), sizeof(item_record));
        }
        store_free_result(rows);
        return out;
    }

    lorvex::testing::TempDir dir;
};

TEST_F(AddRunTest, EachFileEndsAsAOneFileAddLeavesIt) {
    // Failing inputs: text that is not a picture, an empty file, 600 bytes of junk named `.jpg`,
    // and a named pipe whose path exists but is not a regular file.
    testing::write_bytes(dir.file("notes.txt"), "not a picture");
    testing::write_bytes(dir.file("empty.png"), "");
    testing::write_bytes(dir.file("broken.jpg"), std::string(600, '\x5a'));
    ASSERT_EQ(::mkfifo(dir.file("pipe.jpg").c_str(), 0600), 0);
    const std::vector<std::string> files = {
        picture("wide.jpg", kFormatJpeg, 640, 480),  // reduced by the decoder
        picture("tall.png", kFormatPng, 30, 90),
        dir.file("notes.txt"),                     // not a picture: id used, nothing stored
        dir.file("empty.png"),                     // cannot be decoded
        dir.file("missing.jpg"),                   // cannot be read
        dir.file(std::string(300, 'n') + ".jpg"),  // name too long: no id at all
        dir.file("broken.jpg"),                    // damaged
        dir.file("pipe.jpg"),                      // no file at all: no id, never opened
        picture("small.bmp", kFormatBmp, 8, 8),
    };
    // The same files, one add at a time into one database and as a grouped
    // run into another.
    make_db(0, "single.db", true);
    // Slot 0 takes one-file adds and slot 1 the grouped run; both are enciphered the same way, so
    // their contents can be compared.
    make_db(1, "grouped.db", true);
    std::vector<transfer_result> single;
    for (const std::string& f : files) single.push_back(engine_add_file(nullptr, 0, f.c_str()));
    std::vector<transfer_result> grouped(files.size());
    std::vector<size_t> order;
    // The callback stores each result at its own index, and `order` records the sequence in which
    // files were reported.
    AddFilesRun run(nullptr, 1, files, [&](size_t index, const transfer_result& r) {
        order.push_back(index);
        grouped[index] = r;
    });
    // After `finish`, every file has been reported, as the size check below requires.
    run.finish();
    ASSERT_EQ(order.size(), files.size());
    for (size_t k = 0; k < files.size(); ++k) {
        SCOPED_TRACE(files[k].substr(files[k].rfind('/') + 1, 40));
        EXPECT_EQ(order[k], k) << "reported in list order";
        EXPECT_EQ(grouped[k].status, single[k].status);
        EXPECT_EQ(grouped[k].item_id, single[k].item_id);
        EXPECT_EQ(grouped[k].detail, single[k].detail);
    }
    // Indexes map to the list above: 0 is `wide.jpg`, 2 is `notes.txt`, 5 is the 300-character
    // name and 7 is the pipe. Files 5 and 7 get no id at all.
    EXPECT_EQ(single[0].status, kTransferDone);
    EXPECT_EQ(single[2].status, kTransferNotAPicture);
    EXPECT_EQ(single[5].status, kTransferBadRequest);
    EXPECT_EQ(single[5].item_id, -1);
    EXPECT_EQ(single[7].status, kTransferNotAFile);
    EXPECT_EQ(single[7].item_id, -1);
    // Equal next ids show that both ways used the same number of ids, including the one
    // `notes.txt` takes without storing anything.
    EXPECT_EQ(store_next_item_id(1), store_next_item_id(0));
    // Ids are checked from 1 up to, but not including, the next id; each item's pieces must match
    // byte for byte.
    for (int32_t id = 1; id < store_next_item_id(0); ++id) {
        EXPECT_EQ(pieces(1, id), pieces(0, id)) << "item " << id;
    }
}

TEST_F(AddRunTest, AFileIsReportedOnlyOnceItIsCommitted) {
    // The database is plain so that a separate sqlite connection can read its table directly.
    const std::string path = make_db(0, "seen.db", false);
    std::vector<std::string> files;
    for (int i = 0; i < 300; ++i) {
        files.push_back(picture("p" + std::to_string(i) + ".png", kFormatPng, 16, 12));
    }
    // A second connection sees only what is committed.
    sqlite3* other = nullptr;
    // This read-only connection goes through `sql_header_vfs` and so sees only committed rows.
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &other, SQLITE_OPEN_READONLY, sql_header_vfs()),
              SQLITE_OK);
    sqlite3_stmt* count = nullptr;
    // Counts the rows of table `i` whose `i1` column equals the bound item id.
    ASSERT_EQ(
        sqlite3_prepare_v2(other, "select count(*) from i where i1 = ?;", -1, &count, nullptr),
        SQLITE_OK);
    int reported = 0;
    int unseen = 0;
    AddFilesRun run(nullptr, 0, files, [&](size_t, const transfer_result& r) {
        // A fatal assertion inside the lambda returns only from the lambda, so the run keeps
        // going.
        ASSERT_EQ(r.status, kTransferDone);
        sqlite3_bind_int(count, 1, r.item_id);
        // An id that does not give exactly one visible row means the file was reported before its
        // commit. The reset lets the same statement be reused for the next report.
        if (sqlite3_step(count) != SQLITE_ROW || sqlite3_column_int(count, 0) != 1) ++unseen;
        sqlite3_reset(count);
        ++reported;
    });
    run.finish();
    sqlite3_finalize(count);
    sqlite3_close(other);
    EXPECT_EQ(reported, 300);
    EXPECT_EQ(unseen, 0);
}

TEST_F(AddRunTest, TheEngineHoldsTheAddedItemsInItsOrder) {
    make_db(0, "engine.db", false);
    db_engine engine(nullptr);
    ASSERT_EQ(engine.engine_load_slot(0), 0);
    // `nothing.txt` is never written, so only `a.png` and `b.jpg` can end as `kTransferDone`.
    const std::vector<std::string> files = {picture("a.png", kFormatPng, 20, 10),
                                            dir.file("nothing.txt"),
                                            picture("b.jpg", kFormatJpeg, 40, 30)};
    std::vector<int32_t> added;
    AddFilesRun run(&engine, 0, files, [&](size_t, const transfer_result& r) {
        if (r.status == kTransferDone) added.push_back(r.item_id);
    });
    // Calling `step` until it returns false drives the run by hand; afterwards `reported` must
    // cover every file.
    while (run.step()) {
    }
    EXPECT_EQ(run.reported(), files.size());
    ASSERT_EQ(added.size(), 2u);
    // The database was empty when it was loaded, so the engine's order should hold just the two
    // added items.
    EXPECT_EQ(engine.engine_order_count(), 2);
    for (int32_t id : added) {
        item_record item{};
        EXPECT_EQ(engine.engine_find_item(0, id, &item), 0) << id;
    }
}

// A grouped add removes the added pictures' folder thumbnail cache rows,
// as a one-file add does, and only theirs.
TEST_F(AddRunTest, AddedPicturesLeaveNoRowInTheFolderThumbnailCache) {
    make_db(0, "cache.db", false);
    ASSERT_EQ(thumbcache_open(dir.file("dir_thumb.pdb").c_str()), 0);
    const std::vector<std::string> names = {"a.png", "b.png", "kept.png"};
    for (const std::string& name : names) {
        picture(name, kFormatPng, 24, 16);
        CodecImage cell;
        ThumbFit fit;
        // Makes a cache row for each picture through the folder thumbnail path before any add.
        ASSERT_EQ(
            thumb_folder_file(thumbcache_handle(), dir.path().c_str(), name.c_str(), &cell, &fit),
            kThumbReady);
    }
    // Looks up the cache rows for a file, keyed by its path, creation time and size; the result is
    // -1 when the lookup returns null.
    auto rows = [&](const std::string& name) {
        const std::string path = dir.file(name);
        FileStatus status;
        EXPECT_EQ(file_status(path.c_str(), &status), 0);
        uint32_t key[4];
        thumb_cache_key(path.c_str(), status.created, status.size, key);
        thumb_lookup* found = thumbcache_lookup(thumbcache_handle(), key);
        const int32_t n = found ? found->count : -1;
        thumbcache_free(found);
        return n;
    };
    ASSERT_EQ(rows("a.png"), 1);
    // A null callback is accepted, and only `a.png` and `b.png` are added.
    AddFilesRun run(nullptr, 0, {dir.file("a.png"), dir.file("b.png")}, nullptr);
    run.finish();
    EXPECT_EQ(rows("a.png"), 0);
    EXPECT_EQ(rows("b.png"), 0);
    // `kept.png` was not added, so its row must survive.
    EXPECT_EQ(rows("kept.png"), 1);
    ASSERT_EQ(thumbcache_close(), 0);
}

TEST_F(AddRunTest, NoOpenDatabaseRefusesEveryFileWithoutAnId) {
    const std::vector<std::string> files = {picture("a.png", kFormatPng, 20, 10),
                                            picture("b.png", kFormatPng, 20, 10)};
    std::vector<transfer_result> results;
    // Slot 3 was never created, so each file is still reported, as a bad request with no id.
    AddFilesRun run(nullptr, 3, files,
                    [&](size_t, const transfer_result& r) { results.push_back(r); });
    run.finish();
    ASSERT_EQ(results.size(), 2u);
    for (const transfer_result& r : results) {
        EXPECT_EQ(r.status, kTransferBadRequest);
        EXPECT_EQ(r.item_id, -1);
    }
}

}  // namespace
}  // namespace lorvex
