/*
 * Tests adding picture files to a store slot, copying items between slots, deleting them,
 * exporting them to folders or files, the request handlers and the engine's message dispatch.
 * TransferTest creates a plain store in slot 0, loads it into a db_engine and makes an empty out
 * folder. Its helpers read each stored piece straight from the store (row, data, thumbnail, name
 * record) so a test can check exactly what a transfer call left behind. ExportTest builds on it
 * with one JPEG already added as item 1. TearDown closes slots 0 to 3 whatever each test opened.
 */
#include "engine/transfer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "browse/file_time.h"
#include "browse/picture_types.h"
#include "endec_subsys/endec.h"
#include "engine/engine.h"
#include "engine/engine_records.h"
#include "engine/picture_fixtures.h"
#include "engine/thumbnail.h"
#include "hub/messages.h"
#include "store/store.h"
#include "support/temp_dir.h"

namespace lorvex {
namespace {

using testing::encode_picture;
using testing::read_bytes;
using testing::two_halves;
using testing::write_bytes;

// Both ciphers are passed to store_create for an enciphered database, with a count of 2.
const uint32_t kTwoCiphers[] = {ENDEC_CAMELLIA, ENDEC_TWOFISH};
constexpr char kPassword[] = "secret";

class TransferTest : public ::testing::Test {
  protected:
    void SetUp() override {
        store_init();
        ASSERT_TRUE(make_db(0, "a.db", false));
        ASSERT_EQ(engine.engine_load_slot(0), 0);
        ASSERT_EQ(::mkdir(out_dir().c_str(), 0755), 0);
    }
    void TearDown() override {
        for (int32_t slot = 0; slot < 4; ++slot) {
            // store_close is called for each slot until it stops returning 0. This closes slot 1
            // from make_db as well as slot 0, so the next test can create its stores again.
            while (store_close(slot) == 0) {
            }
        }
    }

    // true only when store_create returns 0. The enciphered store takes the password with its
    // strlen length and both ciphers; the plain one takes nulls and zeros.
    bool make_db(int32_t slot, const std::string& name, bool enciphered) {
        const std::string path = dir.file(name);
        return enciphered
                   ? store_create(path.c_str(), slot, kStoreEnciphered, kPassword,
                                  static_cast<int32_t>(std::strlen(kPassword)), kTwoCiphers, 2,
                                  0) == 0
                   : store_create(path.c_str(), slot, kStorePlain, nullptr, 0, nullptr, 0, 0) == 0;
    }

    std::string out_dir() const { return dir.file("out"); }

    // A picture file in the test folder; its path.
    std::string picture(const std::string& name, int32_t format, int width = 400,
                        int height = 300) {
        // A failed write is only an EXPECT and the path is still returned, so the test carries on
        // and the later add reports its own status.
        EXPECT_TRUE(testing::write_picture(dir.file(name), two_halves(width, height), format));
        return dir.file(name);
    }

    // Counts the rows whose ids lie between 0 and 1 << 30. count starts at -1, so a query that
    // leaves it unset shows as -1 rather than as an empty store.
    int32_t rows(int32_t slot) {
        int32_t count = -1;
        store_free_result(store_query_range(slot, 0, 1 << 30, 100, &count));
        return count;
    }

    // Returns an empty string when store_get_data fails, which is how tests check that an item has
    // no data. The buffer is copied, then released with store_free_buffer.
    std::string data_of(int32_t slot, int32_t item_id) {
        uint8_t* buffer = nullptr;
        uint32_t length = 0;
        if (store_get_data(slot, item_id, &buffer, &length) != 0) return {};
        std::string bytes(reinterpret_cast<char*>(buffer), length);
        store_free_buffer(buffer);
        return bytes;
    }

    std::string thumbnail_of(int32_t slot, int32_t item_id) {
        uint8_t* buffer = nullptr;
        uint32_t length = 0;
        if (store_get_thumbnail(slot, item_id, &buffer, &length) != 0) return {};
        std::string bytes(reinterpret_cast<char*>(buffer), length);
        store_free_buffer(buffer);
        return bytes;
    }

    std::string name_of(int32_t slot, int32_t item_id) {
        // A null record means no name is stored; an empty string is returned, like the other
        // readers.
        blob_record* record = store_get_record(slot, item_id);
        if (!record) return {};
        std::string bytes(reinterpret_cast<char*>(record->data), record->length);
        store_free_record(record);
        return bytes;
    }

    // row stays zeroed unless the query returns exactly one row, so an id of 0 in the result means
    // the item has no row.
    item_record row_of(int32_t slot, int32_t item_id) {
        item_record row{};
        int32_t count = 0;
        query_result* result = store_query_range(slot, item_id, item_id, 1, &count);
        if (result && count == 1) row = result->items[0];
        store_free_result(result);
        return row;
    }

    void rename_item(int32_t slot, int32_t item_id, const std::string& name) {
        // Name records have a fixed size of kNameRecordSize and are zero-padded, with the name at
        // the start. The old record is deleted before the new one is put, so the id has exactly
        // one name.
        std::string record(kNameRecordSize, '\0');
        record.replace(0, name.size(), name);
        blob_record entry{item_id, reinterpret_cast<uint8_t*>(record.data()),
                          static_cast<uint32_t>(record.size())};
        ASSERT_EQ(store_delete_record(slot, item_id), 0);
        ASSERT_EQ(store_put_record(slot, &entry, 1), 0);
    }

    lorvex::testing::TempDir dir;
    // The engine has no parent. SetUp loads slot 0 into it, and engine_order_count tracks its
    // items.
    db_engine engine{nullptr};
};

TEST_F(TransferTest, AddedFileLeavesEveryPieceAndEntersTheOrder) {
    const std::string path = picture("photo.png", kFormatPng);
    const std::string bytes = read_bytes(path);
    FileStatus status;
    ASSERT_EQ(file_status(path.c_str(), &status), 0);

    // First add in a fresh store, so the new item gets id 1.
    const transfer_result result = engine_add_file(&engine, 0, path.c_str());
    ASSERT_EQ(result.status, kTransferDone) << transfer_status_text(result.status);
    EXPECT_EQ(result.item_id, 1);

    const item_record row = row_of(0, 1);
    EXPECT_EQ(row.id, 1);
    EXPECT_EQ(row.size, static_cast<int32_t>(bytes.size()));
    // The row's date comes from the file's creation time as file_status reports it.
    EXPECT_EQ(row.date, static_cast<int32_t>(status.created));
    EXPECT_EQ(row.star, 0);
    EXPECT_EQ(row.hits, 0);
    // The stored data may be longer than the file because the blob is padded (see ExportTest), so
    // only the prefix of the file's length is compared.
    EXPECT_EQ(data_of(0, 1).substr(0, bytes.size()), bytes);

    // A PNG gets a PNG thumbnail of its fit.
    const std::string thumbnail = thumbnail_of(0, 1);
    // A PNG starts with one byte followed by the letters PNG, so bytes 1 to 3 show the thumbnail's
    // format.
    ASSERT_GT(thumbnail.size(), 8u);
    EXPECT_EQ(thumbnail.substr(1, 3), "PNG");
    CodecImage decoded;
    ASSERT_TRUE(decoded.Decode(reinterpret_cast<const uint8_t*>(thumbnail.data()),
                               static_cast<uint32_t>(thumbnail.size()), kFormatPng));
    // The 400 x 300 source is fitted with its 4:3 shape kept. Dividing both sides by 4 gives 100 x
    // 75.
    EXPECT_EQ(decoded.GetWidth(), 100);
    EXPECT_EQ(decoded.GetHeight(), 75);

    // The expected name record holds the base name "photo.png" (9 bytes), zero-padded to
    // kNameRecordSize.
    std::string expected_name(kNameRecordSize, '\0');
    expected_name.replace(0, 9, "photo.png");
    EXPECT_EQ(name_of(0, 1), expected_name);

    item_record indexed{};
    EXPECT_EQ(engine.engine_find_item(0, 1, &indexed), 0);
    EXPECT_EQ(indexed.size, row.size);
    EXPECT_EQ(engine.engine_order_count(), 1);
    // One id was used, so the next id is 2.
    EXPECT_EQ(store_next_item_id(0), 2);
}

// Takes a valid 8 x 8 PNG and sets the IHDR width and height to 100000 each, then recomputes the
// chunk's CRC-32 so the file still passes its checksum and is refused only for its size. Layout:
// an 8-byte signature, a 4-byte length and the type at 12 to 15, width at 16, height at 20. The 13
// data bytes end at 28 and the CRC is at 29. The CRC covers bytes 12 to 28: the type plus the
// data.
std::string png_bomb_bytes() {
    std::string png = encode_picture(two_halves(8, 8), kFormatPng);
    auto put_be32 = [&](size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) png[at + i] = static_cast<char>(value >> (24 - 8 * i));
    };
    put_be32(16, 100000);
    put_be32(20, 100000);
    uint32_t crc = 0xffffffffu;
    for (size_t i = 12; i < 29; ++i) {
        crc ^= static_cast<uint8_t>(png[i]);
        // 0u - (crc & 1) is all ones when the low bit is set and zero otherwise, so the reflected
        // polynomial is XORed in only for a set bit. The loop runs with an initial value of all
        // ones and is inverted at the end, as CRC-32 requires.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    put_be32(29, ~crc);
    return png;
}

// One refused-file case. When write is false the file is never created, which tests a path that
// does not exist.
struct BadFile {
    const char* name;
    std::string bytes;  // written unless write is false
    bool write;
    int32_t expect;
};

// Nothing of a refused file is stored, and each one still uses up an id.
TEST_F(TransferTest, FilesThatCannotBeAddedLeaveNothingButAUsedId) {
    // A real JPEG whose first 20 bytes make the truncated-header case.
    const std::string jpeg = encode_picture(two_halves(64, 64), kFormatJpeg);
    const BadFile cases[] = {
        {"notes.txt", "some notes", true, kTransferNotAPicture},
        {"empty.jpg", "", true, kTransferUndecodable},
        {"text.png", "this is not a picture", true, kTransferUndecodable},
        {"header.jpg", jpeg.substr(0, 20), true, kTransferUndecodable},
        {"bomb.png", png_bomb_bytes(), true, kTransferUndecodable},
        {"gone.jpg", "", false, kTransferUnreadable},
    };
    // next follows the id each refused add is expected to spend. Every case, even the missing
    // file, must use exactly one id and leave no data, thumbnail or name under it.
    int32_t next = store_next_item_id(0);
    for (const BadFile& c : cases) {
        if (c.write) {
            ASSERT_TRUE(write_bytes(dir.file(c.name), c.bytes)) << c.name;
        }
        const transfer_result result = engine_add_file(&engine, 0, dir.file(c.name).c_str());
        EXPECT_EQ(result.status, c.expect) << c.name;
        EXPECT_EQ(result.item_id, next) << c.name;
        EXPECT_EQ(store_next_item_id(0), next + 1) << c.name;
        EXPECT_EQ(data_of(0, next), "") << c.name;
        EXPECT_EQ(thumbnail_of(0, next), "") << c.name;
        EXPECT_EQ(name_of(0, next), "") << c.name;
        // For the oversized PNG, the codec's own refusal text must come back in result.detail.
        if (std::string(c.name) == "bomb.png") {
            EXPECT_EQ(result.detail, "picture too large") << "the codec's reason travels along";
        }
        ++next;
    }
    // A folder with a picture's name is refused as not a regular file. Only the status is checked
    // here.
    ASSERT_EQ(::mkdir(dir.file("folder.jpg").c_str(), 0755), 0);
    EXPECT_EQ(engine_add_file(&engine, 0, dir.file("folder.jpg").c_str()).status,
              kTransferNotAFile);
    // After all the refusals, the store has no row and the engine's order is still empty.
    EXPECT_EQ(rows(0), 0);
    EXPECT_EQ(engine.engine_order_count(), 0);
    EXPECT_EQ(engine_add_file(&engine, 5, dir.file("notes.txt").c_str()).status,
              kTransferBadRequest)
        << "slot 5 is not open";
}

// A pipe named like a picture once made the add wait for a writer forever
// and spend an id. It is refused at once now. Should the add wait after
// all, a writer opens the pipe after a few seconds, so the test ends
// either way.
TEST_F(TransferTest, AddingAPipeNeitherWaitsNorSpendsAnId) {
    // Waits up to 50 x 100 ms, about five seconds, checking finished each time. If the add has not
    // returned by then, it opens the pipe for writing without blocking. That lets a reader blocked
    // in open go on; with no reader, the open fails and is ignored.
    const std::string pipe = dir.file("pipe.jpg");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    std::atomic<bool> finished{false};
    std::thread rescuer([&] {
        for (int k = 0; k < 50 && !finished; ++k) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (finished) return;
        const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) ::close(fd);
    });
    // The id is read before the add, so the check below shows the refusal spent none and
    // result.item_id is -1.
    const int32_t next = store_next_item_id(0);
    const transfer_result result = engine_add_file(&engine, 0, pipe.c_str());
    finished = true;
    rescuer.join();
    EXPECT_EQ(result.status, kTransferNotAFile);
    EXPECT_EQ(result.item_id, -1);
    EXPECT_EQ(store_next_item_id(0), next) << "no id was spent";
    EXPECT_EQ(rows(0), 0);
    EXPECT_STREQ(transfer_status_text(kTransferNotAFile),
                 "not a regular file (a folder, device or pipe)");

    // A pipe as the target of a copy-out is refused too, without waiting.
    ASSERT_EQ(engine_add_file(&engine, 0, picture("a.png", kFormatPng).c_str()).status,
              kTransferDone);
    // Since the pipe spent no id, next is the id of a.png. Exporting onto the pipe opens it for
    // writing.
    EXPECT_EQ(engine_export_to(0, next, pipe.c_str()).status, kTransferCannotWrite)
        << "no reader: the open fails at once";
}

// Adding the same path twice gives two ids and two identical data pieces; adds are not
// de-duplicated.
TEST_F(TransferTest, AddingAFileTwiceMakesTwoItems) {
    const std::string path = picture("twice.jpg", kFormatJpeg);
    EXPECT_EQ(engine_add_file(&engine, 0, path.c_str()).item_id, 1);
    EXPECT_EQ(engine_add_file(&engine, 0, path.c_str()).item_id, 2);
    EXPECT_EQ(rows(0), 2);
    EXPECT_EQ(data_of(0, 1), data_of(0, 2));
    EXPECT_EQ(engine.engine_order_count(), 2);
}

// Capital letters in the extension select the same format and thumbnail.
TEST_F(TransferTest, CapitalisedExtensionGivesTheSameThumbnail) {
    // UPPER.JPG is a byte copy of lower.jpg, so any difference in thumbnails could come only from
    // the name's case.
    const std::string lower = picture("lower.jpg", kFormatJpeg, 640, 480);
    ASSERT_TRUE(write_bytes(dir.file("UPPER.JPG"), read_bytes(lower)));
    ASSERT_EQ(engine_add_file(&engine, 0, lower.c_str()).status, kTransferDone);
    ASSERT_EQ(engine_add_file(&engine, 0, dir.file("UPPER.JPG").c_str()).status, kTransferDone);
    EXPECT_FALSE(thumbnail_of(0, 1).empty());
    EXPECT_EQ(thumbnail_of(0, 1), thumbnail_of(0, 2));
}

TEST_F(TransferTest, MetafileGetsAPngThumbnail) {
    // The metafile built in memory by the fixtures. The codec can read it, and its thumbnail must
    // be stored as PNG.
    ASSERT_TRUE(write_bytes(dir.file("drawing.wmf"), testing::wmf_two_halves()));
    const transfer_result result = engine_add_file(&engine, 0, dir.file("drawing.wmf").c_str());
    ASSERT_EQ(result.status, kTransferDone) << transfer_status_text(result.status);
    EXPECT_EQ(thumbnail_of(0, 1).substr(1, 3), "PNG");
}

TEST_F(TransferTest, CopyKeepsPositionsSizeAndDateAndResetsStarAndHits) {
    // The target is enciphered, so the copy also crosses between a plain and an enciphered store.
    ASSERT_TRUE(make_db(1, "b.db", true));
    ASSERT_EQ(engine.engine_load_slot(1), 0);
    ASSERT_EQ(engine_add_file(&engine, 0, picture("x.jpg", kFormatJpeg).c_str()).status,
              kTransferDone);
    // Bit 3 of word 0 is class 3. Bit 8 of word 1 is album 32 + 8 = 40.
    const uint32_t class_three[4] = {1u << 3, 0, 0, 0};
    const uint32_t album_forty[4] = {0, 1u << 8, 0, 0};
    // The source item gets a class, an album, a star value and hits, so the copy can show which of
    // them carry over.
    ASSERT_EQ(store_set_classes(0, class_three, 4, 1), 0);
    ASSERT_EQ(store_set_albums(0, album_forty, 4, 1), 0);
    ASSERT_EQ(store_set_star(0, 4, 1), 0);
    ASSERT_EQ(store_set_hit(0, 7, 1), 0);
    // Take a few ids of the target first, so the copy's id differs.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(store_advance_item_id(1), 0);

    // Copies item 1 of slot 0 into slot 1. Ids 1 to 3 of the target were already taken, so the
    // copy gets 4.
    const transfer_result result = engine_copy_item(&engine, 0, 1, 1);
    ASSERT_EQ(result.status, kTransferDone) << transfer_status_text(result.status);
    EXPECT_EQ(result.item_id, 4);

    const item_record source = row_of(0, 1);
    const item_record copy = row_of(1, 4);
    EXPECT_EQ(copy.id, 4);
    EXPECT_EQ(copy.size, source.size);
    EXPECT_EQ(copy.date, source.date);
    EXPECT_EQ(copy.classes[0], 1u << 3);
    EXPECT_EQ(copy.albums[1], 1u << 8);
    // Star and hits go back to 0 on the copy. Size, date, classes, albums and all three pieces are
    // kept.
    EXPECT_EQ(copy.star, 0);
    EXPECT_EQ(copy.hits, 0);
    EXPECT_EQ(data_of(1, 4), data_of(0, 1));
    EXPECT_EQ(thumbnail_of(1, 4), thumbnail_of(0, 1));
    EXPECT_EQ(name_of(1, 4), name_of(0, 1));
    item_record indexed{};
    EXPECT_EQ(engine.engine_find_item(1, 4, &indexed), 0);
    EXPECT_EQ(indexed.star, 0);
    // Both loaded slots feed one engine order, so the source item and the copy make 2.
    EXPECT_EQ(engine.engine_order_count(), 2);
}

TEST_F(TransferTest, CopyOfAnIncompleteItemStoresNothing) {
    ASSERT_TRUE(make_db(1, "b.db", false));
    ASSERT_EQ(engine_add_file(&engine, 0, picture("x.jpg", kFormatJpeg).c_str()).status,
              kTransferDone);
    // The copy of the missing item 9 already uses target id 1: the next copy gets 2, leaving 3 as
    // the next id.
    EXPECT_EQ(engine_copy_item(&engine, 0, 9, 1).status, kTransferMissingItem);
    // Removes only the data piece, so the source still has its row, thumbnail and name.
    ASSERT_EQ(store_delete_data(0, 1), 0);
    const transfer_result result = engine_copy_item(&engine, 0, 1, 1);
    EXPECT_EQ(result.status, kTransferMissingPiece);
    EXPECT_EQ(result.item_id, 2) << "each copy uses up a target id";
    EXPECT_EQ(store_next_item_id(1), 3);
    // Nothing partial reaches the target: no row, thumbnail or name under id 2.
    EXPECT_EQ(rows(1), 0);
    EXPECT_EQ(thumbnail_of(1, 2), "");
    EXPECT_EQ(name_of(1, 2), "");
}

TEST_F(TransferTest, DeletingTheOnlyItemEmptiesTheDatabase) {
    ASSERT_EQ(engine_add_file(&engine, 0, picture("only.jpg", kFormatJpeg).c_str()).status,
              kTransferDone);
    ASSERT_EQ(engine.engine_order_count(), 1);
    // The delete removes every piece, the engine's index entry and the item's place in the order.
    const transfer_result result = engine_delete_item(&engine, 0, 1);
    EXPECT_EQ(result.status, kTransferDone);
    EXPECT_EQ(rows(0), 0);
    EXPECT_EQ(data_of(0, 1), "");
    EXPECT_EQ(thumbnail_of(0, 1), "");
    EXPECT_EQ(name_of(0, 1), "");
    item_record gone{};
    EXPECT_EQ(engine.engine_find_item(0, 1, &gone), -1);
    EXPECT_EQ(engine.engine_order_count(), 0);
    // A second delete of the same id finds nothing.
    EXPECT_EQ(engine_delete_item(&engine, 0, 1).status, kTransferMissingItem);
    EXPECT_EQ(store_next_item_id(0), 2) << "ids are never reused";
}

TEST_F(TransferTest, ItemWithoutDataIsStillDeletedWhole) {
    ASSERT_EQ(engine_add_file(&engine, 0, picture("x.jpg", kFormatJpeg).c_str()).status,
              kTransferDone);
    // With the data piece already gone, the delete must still succeed and remove the row and the
    // name.
    ASSERT_EQ(store_delete_data(0, 1), 0);
    EXPECT_EQ(engine_delete_item(&engine, 0, 1).status, kTransferDone);
    EXPECT_EQ(rows(0), 0);
    EXPECT_EQ(name_of(0, 1), "");
}

// Each export test starts with a 123 x 77 JPEG stored as item 1 under the name a.jpg.
class ExportTest : public TransferTest {
  protected:
    void SetUp() override {
        TransferTest::SetUp();
        source = picture("a.jpg", kFormatJpeg, 123, 77);
        ASSERT_EQ(engine_add_file(&engine, 0, source.c_str()).status, kTransferDone);
    }
    std::string out(const std::string& name) const { return out_dir() + "/" + name; }
    bool exists(const std::string& name) const {
        // lstat does not follow links, so a symbolic link counts as an existing name.
        struct stat st {};
        return ::lstat(out(name).c_str(), &st) == 0;
    }
    std::string source;
};

TEST_F(ExportTest, WritesExactlyTheRecordedSize) {
    // The file size is not a multiple of 64, so any padding in the stored blob would show up in an
    // export that wrote the whole blob.
    ASSERT_NE(read_bytes(source).size() % 64, 0u) << "the stored blob carries pad bytes";
    // kExportRename writes under the stored name into out_dir and adds a suffix only when that
    // name is taken.
    const transfer_result result = engine_export_item(0, 1, out_dir().c_str(), kExportRename);
    ASSERT_EQ(result.status, kTransferDone);
    EXPECT_EQ(result.path, out("a.jpg"));
    EXPECT_EQ(read_bytes(out("a.jpg")), read_bytes(source));
}

TEST_F(ExportTest, RenameTakesTheFirstFreeSuffix) {
    ASSERT_TRUE(write_bytes(out("a.jpg"), "old"));
    ASSERT_TRUE(write_bytes(out("a_0000.jpg"), "older"));
    // a.jpg and a_0000.jpg are taken, so the four-digit suffix goes before the extension and the
    // first free one is 0001.
    const transfer_result result = engine_export_item(0, 1, out_dir().c_str(), kExportRename);
    ASSERT_EQ(result.status, kTransferDone);
    EXPECT_EQ(result.path, out("a_0001.jpg"));
    EXPECT_EQ(read_bytes(out("a_0001.jpg")), read_bytes(source));
    EXPECT_EQ(read_bytes(out("a.jpg")), "old");
    EXPECT_EQ(read_bytes(out("a_0000.jpg")), "older");
    // The same again gives the next one.
    EXPECT_EQ(engine_export_item(0, 1, out_dir().c_str(), kExportRename).path, out("a_0002.jpg"));
}

TEST_F(ExportTest, SkipAndNoChoiceLeaveExistingNamesAlone) {
    ASSERT_TRUE(write_bytes(out("a.jpg"), "old"));
    // Both policies report kTransferSkipped on a taken name. They create no suffixed file and
    // leave the old content.
    for (int32_t policy : {kExportSkip, kExportPassOver}) {
        EXPECT_EQ(engine_export_item(0, 1, out_dir().c_str(), policy).status, kTransferSkipped);
    }
    EXPECT_EQ(read_bytes(out("a.jpg")), "old");
    EXPECT_FALSE(exists("a_0000.jpg"));
}

// One stored-name case. expect is compared with the result's path and with the written bytes.
struct NameCase {
    const char* stored;
    const char* existing;  // already in the folder, or null
    const char* expect;    // file written, or null
    int32_t status;
    const char* reason;
};

// All cases export into the same out folder. The kept names x.jpg, b.jpg and c.jpg differ, so no
// case is forced to a suffix by an earlier one. Where existing is set, the suffix shows where the
// name part ends. In v1.2/d the dropped folder's dot is ignored, giving d_0000 rather than a
// suffix inside v1.2. Names whose last part is "..", "." or empty are refused.
TEST_F(ExportTest, StoredNamesAreCutToASafeLastComponent) {
    const NameCase cases[] = {
        {"photoJPG", "photoJPG", "photoJPG_0000", kTransferDone, "no dot: suffix at the end"},
        {"../x.jpg", nullptr, "x.jpg", kTransferDone, "a parent step cannot escape"},
        {"a/b.jpg", nullptr, "b.jpg", kTransferDone, "folders in a name are dropped"},
        {"/etc/c.jpg", nullptr, "c.jpg", kTransferDone, "absolute names too"},
        {"v1.2/d", "d", "d_0000", kTransferDone, "a dot in a dropped folder is not the name's"},
        {"..", nullptr, nullptr, kTransferUnsafeName, "parent folder"},
        {"sub/.", nullptr, nullptr, kTransferUnsafeName, "current folder"},
        {"", nullptr, nullptr, kTransferUnsafeName, "empty"},
        {"dir/", nullptr, nullptr, kTransferUnsafeName, "nothing after the last slash"},
    };
    for (const NameCase& c : cases) {
        rename_item(0, 1, c.stored);
        if (c.existing) {
            ASSERT_TRUE(write_bytes(out(c.existing), "x")) << c.reason;
        }
        const transfer_result result = engine_export_item(0, 1, out_dir().c_str(), kExportRename);
        EXPECT_EQ(result.status, c.status) << c.reason;
        if (c.expect) {
            EXPECT_EQ(result.path, out(c.expect)) << c.reason;
            EXPECT_EQ(read_bytes(out(c.expect)), read_bytes(source)) << c.reason;
        }
    }
    // x.jpg must not exist in the folder above out, so "../x.jpg" landed inside out.
    struct stat st {};
    EXPECT_NE(::lstat(dir.file("x.jpg").c_str(), &st), 0) << "nothing was written above out/";
}

TEST_F(ExportTest, NeverWritesThroughASymbolicLink) {
    ASSERT_TRUE(write_bytes(dir.file("victim"), "keep me"));
    // out/a.jpg is a link to a file outside out. Rename export treats it as a taken name, so the
    // data goes to a_0000.jpg and the link target stays unchanged.
    ASSERT_EQ(::symlink(dir.file("victim").c_str(), out("a.jpg").c_str()), 0);
    const transfer_result result = engine_export_item(0, 1, out_dir().c_str(), kExportRename);
    EXPECT_EQ(result.status, kTransferDone);
    EXPECT_EQ(result.path, out("a_0000.jpg"));
    EXPECT_EQ(read_bytes(dir.file("victim")), "keep me");
    // The raw handler replaces regular files but refuses links as well.
    EXPECT_EQ(engine_export_to(0, 1, out("a.jpg").c_str()).status, kTransferCannotWrite);
    EXPECT_EQ(read_bytes(dir.file("victim")), "keep me");
    ASSERT_TRUE(write_bytes(out("plain.jpg"), "longer old content than nothing"));
    // A regular file that already exists is replaced; afterwards it holds exactly the source's
    // bytes.
    EXPECT_EQ(engine_export_to(0, 1, out("plain.jpg").c_str()).status, kTransferDone);
    EXPECT_EQ(read_bytes(out("plain.jpg")), read_bytes(source));
}

TEST_F(ExportTest, WithoutAFreeNameTheEntryIsPassedOver) {
    ASSERT_TRUE(write_bytes(out("a.jpg"), ""));
    // 32 bytes hold "a_" followed by a four-digit suffix and ".jpg".
    char name[32];
    // Takes every name from a_0000 up to a_kExportMaxSuffix, so rename has nowhere to write and
    // must not go past the limit.
    for (int n = 0; n <= kExportMaxSuffix; ++n) {
        std::snprintf(name, sizeof name, "a_%04d.jpg", n);
        ASSERT_TRUE(write_bytes(out(name), ""));
    }
    EXPECT_EQ(engine_export_item(0, 1, out_dir().c_str(), kExportRename).status,
              kTransferNoFreeName);
    EXPECT_FALSE(exists("a_9999.jpg"));
}

TEST_F(ExportTest, FailuresWriteNothing) {
    // The failures run in this order: a target folder that does not exist, a target that is a
    // file, an unknown item, then an item without data.
    EXPECT_EQ(engine_export_item(0, 1, dir.file("missing/folder").c_str(), kExportRename).status,
              kTransferCannotWrite);
    ASSERT_TRUE(write_bytes(dir.file("file"), "x"));
    EXPECT_EQ(engine_export_item(0, 1, dir.file("file").c_str(), kExportRename).status,
              kTransferCannotWrite)
        << "the target folder is a file";
    EXPECT_EQ(engine_export_item(0, 7, out_dir().c_str(), kExportRename).status,
              kTransferMissingItem);
    // The data is removed only after the folder cases, so those cases fail because of the folder
    // alone.
    ASSERT_EQ(store_delete_data(0, 1), 0);
    EXPECT_EQ(engine_export_item(0, 1, out_dir().c_str(), kExportRename).status,
              kTransferMissingPiece);
    EXPECT_FALSE(exists("a.jpg")) << "no empty file is left behind";
}

TEST_F(TransferTest, HandlersCheckTheirRecords) {
    const std::string path = picture("h.jpg", kFormatJpeg);
    // The add path is copied with strncpy and at most size - 1 bytes.
    add_request add;
    add.kind = kAddFile;
    std::strncpy(add.path, path.c_str(), sizeof add.path - 1);
    add.target_slot = 0;
    // A wrong magic is refused with -1, and so is an unknown kind with the right magic. Neither
    // takes an id, so the next id is still 1.
    add.magic = 0x1234;
    EXPECT_EQ(engine_handle_add(&engine, &add), -1);
    add.magic = kAddRequestMagic;
    add.kind = 3;
    EXPECT_EQ(engine_handle_add(&engine, &add), -1);
    EXPECT_EQ(store_next_item_id(0), 1) << "a refused record takes no id";
    add.kind = kAddFile;
    EXPECT_EQ(engine_handle_add(&engine, &add), 0);
    // A null request is refused without being read.
    EXPECT_EQ(engine_handle_add(&engine, nullptr), -1);

    export_request out;
    // Kind 2 is refused. Once the kind is kExportToFile, the export goes through even with a magic
    // of 0.
    out.kind = 2;
    out.slot = 0;
    out.item_id = 1;
    const std::string target = out_dir() + "/h.jpg";
    std::strncpy(out.path, target.c_str(), sizeof out.path - 1);
    EXPECT_EQ(engine_handle_export(&out), -1);
    out.kind = kExportToFile;
    out.magic = 0;  // only the kind is checked
    EXPECT_EQ(engine_handle_export(&out), 0);
    // The file written is the stored item 1, which holds h.jpg's bytes.
    EXPECT_EQ(read_bytes(target), read_bytes(path));

    delete_request del;
    del.slot = 0;
    del.item_id = 1;
    // The delete's magic is checked: with 0 the row stays, and with kDeleteRequestMagic it goes.
    del.magic = 0;
    EXPECT_EQ(engine_handle_delete(&engine, &del), -1);
    EXPECT_EQ(rows(0), 1);
    del.magic = kDeleteRequestMagic;
    EXPECT_EQ(engine_handle_delete(&engine, &del), 0);
    EXPECT_EQ(rows(0), 0);
}

TEST_F(TransferTest, EngineDispatchesTheItemCodes) {
    const std::string path = picture("m.jpg", kFormatJpeg);
    add_request add;
    // Only the kind and path of the add are set, only the id and path of the export, and only the
    // id of the delete. The row counts show that each message acted on slot 0.
    add.kind = kAddFile;
    std::strncpy(add.path, path.c_str(), sizeof add.path - 1);
    engine.OnMessage(MSG_ITEM_ADD, &add);
    EXPECT_EQ(rows(0), 1);
    EXPECT_EQ(engine.engine_order_count(), 1);

    export_request out;
    out.item_id = 1;
    const std::string target = out_dir() + "/m.jpg";
    std::strncpy(out.path, target.c_str(), sizeof out.path - 1);
    engine.OnMessage(MSG_ITEM_EXPORT, &out);
    EXPECT_EQ(read_bytes(target), read_bytes(path));

    delete_request del;
    del.item_id = 1;
    engine.OnMessage(MSG_ITEM_DELETE, &del);
    EXPECT_EQ(rows(0), 0);
    EXPECT_EQ(engine.engine_order_count(), 0);
}

// Pictures of several formats and sizes, up to just under the 64 MiB a
// picture may have, survive storing in a plain and in a doubly enciphered
// database, closing, reopening and copying out, byte for byte.
TEST_F(TransferTest, PicturesRoundTripThroughClosedDatabases) {
    // Slot 1 is the enciphered store with both ciphers, so each picture is checked once in plain
    // form and once enciphered.
    ASSERT_TRUE(make_db(1, "sealed.db", true));
    struct Picture {
        std::string name;
        std::string bytes;
    };
    std::vector<Picture> files;
    for (const auto& [name, format, width, height] :
         {std::tuple{"small.png", kFormatPng, 3, 2}, std::tuple{"wide.jpg", kFormatJpeg, 900, 40},
          std::tuple{"tall.tga", kFormatTga, 30, 500}, std::tuple{"mid.gif", kFormatGif, 256, 256},
          std::tuple{"big.bmp", kFormatBmp, 4096, 5461}}) {
        ASSERT_TRUE(testing::write_picture(dir.file(name), two_halves(width, height), format));
        files.push_back({name, read_bytes(dir.file(name))});
    }
    // The last file must lie within 8192 bytes under kStoreMaxBlob, so the round trip covers the
    // size limit.
    ASSERT_GT(files.back().bytes.size(), kStoreMaxBlob - 8192u);
    ASSERT_LE(files.back().bytes.size(), kStoreMaxBlob);

    for (int32_t slot : {0, 1}) {
        for (const Picture& file : files) {
            // Adds without an engine, so only the store is written.
            ASSERT_EQ(engine_add_file(nullptr, slot, dir.file(file.name).c_str()).status,
                      kTransferDone)
                << file.name;
        }
    }
    ASSERT_EQ(store_close(0), 0);
    ASSERT_EQ(store_close(1), 0);
    // The plain store reopens with an empty password of length 0; the sealed one needs kPassword
    // again.
    ASSERT_EQ(store_open(dir.file("a.db").c_str(), 0, "", 0), 0);
    ASSERT_EQ(store_open(dir.file("sealed.db").c_str(), 1, kPassword,
                         static_cast<int32_t>(std::strlen(kPassword))),
              0);
    for (int32_t slot : {0, 1}) {
        const std::string folder = out_dir() + "/" + std::to_string(slot);
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        // Ids 1 to 5 follow the order of the adds in each slot, so files[id - 1] is the source of
        // item id. Each slot exports into its own folder so the stored names don't collide.
        for (int32_t id = 1; id <= static_cast<int32_t>(files.size()); ++id) {
            const transfer_result result =
                engine_export_item(slot, id, folder.c_str(), kExportRename);
            ASSERT_EQ(result.status, kTransferDone) << slot << "/" << id;
            EXPECT_EQ(result.path, folder + "/" + files[id - 1].name);
            // Compared with == inside EXPECT_TRUE, so a mismatch does not print contents of up to
            // 64 MiB.
            EXPECT_TRUE(read_bytes(result.path) == files[id - 1].bytes) << result.path;
        }
    }
}

// The grid made cache rows for the folder's pictures; adding one to a
// database removes its rows, and only its, whichever spelling of its path
// the add was given.
TEST_F(TransferTest, AddedFolderPictureLeavesNoRowInTheFolderThumbnailCache) {
    // Opens the folder-thumbnail cache in the temporary folder, so the test's rows stay apart from
    // everything else.
    ASSERT_EQ(thumbcache_open(dir.file("dir_thumb.pdb").c_str()), 0);
    SqlConnection* cache = thumbcache_handle();
    ASSERT_NE(cache, nullptr);
    ASSERT_EQ(::mkdir(dir.file("trip").c_str(), 0755), 0);
    picture("trip/beach.png", kTypePng);
    picture("trip/hills.png", kTypePng);
    picture("trip/river.png", kTypePng);
    // Rows under the key the grid uses for the picture as it is now.
    auto row_count = [&](const char* name) {
        const std::string path = dir.file("trip") + "/" + name;
        FileStatus status;
        EXPECT_EQ(file_status(path.c_str(), &status), 0);
        uint32_t key[4];
        thumb_cache_key(path.c_str(), status.created, status.size, key);
        thumb_lookup* found = thumbcache_lookup(cache, key);
        const int32_t n = found ? found->count : -1;
        thumbcache_free(found);
        return n;
    };
    for (const char* name : {"beach.png", "hills.png", "river.png"}) {
        CodecImage cell;
        ThumbFit fit;
        // Making a cell for each picture stores one cache row per picture, as the grid would.
        ASSERT_EQ(thumb_folder_file(cache, dir.file("trip").c_str(), name, &cell, &fit),
                  kThumbReady);
        ASSERT_EQ(row_count(name), 1) << name;
    }
    // As the window gives it, and relative to the working folder as a
    // command line may.
    EXPECT_EQ(engine_add_file(&engine, 0, dir.file("trip/beach.png").c_str()).status,
              kTransferDone);
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    // Switching into the temporary folder lets the relative path with ./ and .. point at
    // trip/hills.png. The old working folder is restored afterwards so later relative paths are
    // not affected.
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    EXPECT_EQ(engine_add_file(&engine, 0, "./trip/../trip/hills.png").status, kTransferDone);
    ASSERT_EQ(::chdir(cwd), 0);
    EXPECT_EQ(row_count("beach.png"), 0);
    EXPECT_EQ(row_count("hills.png"), 0);
    // river.png was never added, so its row must still be there.
    EXPECT_EQ(row_count("river.png"), 1);
    ASSERT_EQ(thumbcache_close(), 0);
}

}  // namespace
}  // namespace lorvex
