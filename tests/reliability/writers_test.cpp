// Two processes writing one database, as the window does beside a
// lorvex-db run: this process adds, rates, classifies and deletes through
// the engine while a lorvex-db add runs on the same file. Each writer waits
// for the other; nothing fails, nothing is lost, every item is whole.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <string>

#include "census.h"
#include "child_process.h"
#include "engine/codec.h"
#include "engine/engine.h"
#include "engine/picture_fixtures.h"
#include "engine/transfer.h"
#include "store/store.h"
#include "support/temp_dir.h"

namespace lorvex::testing {
namespace {

constexpr int32_t kSlot = 0;
constexpr int kPictures = 8;
constexpr int kRounds = 3;  // lorvex-db adds the folder this many times

TEST(TwoWriters, TheWindowsEngineAndLorvexDbAddShareOneFile) {
    store_init();
    TempDir dir;
    const std::string db = dir.file("shared.db");
    const std::string folder = dir.file("pictures");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    for (int k = 0; k < kPictures; ++k) {
        ASSERT_TRUE(write_picture(folder + "/p" + std::to_string(k) + ".png",
                                  two_halves(30 + k, 20 + k), kFormatPng));
    }
    ASSERT_EQ(store_create(db.c_str(), kSlot, kStorePlain, nullptr, 0, nullptr, 0, 0), 0);
    db_engine engine(nullptr);
    ASSERT_EQ(engine.engine_load_slot(kSlot), 0);

    std::vector<std::string> args = {"add", db};
    for (int r = 0; r < kRounds; ++r) args.push_back(folder);
    ChildProcess tool(db_tool_path(), args);
    ASSERT_TRUE(tool.started());
    int ours = 0;
    int deleted = 0;
    for (int k = 0; k < 3 * kPictures; ++k) {
        const std::string picture = folder + "/p" + std::to_string(k % kPictures) + ".png";
        const transfer_result added = engine_add_file(&engine, kSlot, picture.c_str());
        ASSERT_EQ(added.status, kTransferDone) << transfer_status_text(added.status);
        ++ours;
        const star_hit_request stars{1, k % 6, 0, 0};
        EXPECT_EQ(engine.engine_set_star_hit(kSlot, added.item_id, stars), 0);
        EXPECT_GE(engine.engine_add_to_class(kSlot, added.item_id, k % 2 ? "Odd" : "Even"), 0);
        if (k % 5 == 4) {
            ASSERT_EQ(engine_delete_item(&engine, kSlot, added.item_id).status, kTransferDone);
            ++deleted;
        }
    }
    EXPECT_EQ(tool.wait(), 0) << "lorvex-db add gave up: " << tool.output();
    std::istringstream lines(tool.output());
    int theirs = 0;
    for (std::string line; std::getline(lines, line);) ++theirs;
    EXPECT_EQ(theirs, kRounds * kPictures);

    (void)engine.engine_unload_slot(kSlot);
    ASSERT_EQ(store_close(kSlot), 0);
    const ItemCensus census = take_census(db, "");
    ASSERT_TRUE(census.opened);
    EXPECT_EQ(census.partial(), "");
    EXPECT_EQ(static_cast<int>(census.pieces.size()), ours + theirs - deleted);
    EXPECT_EQ(census.next_id, ours + theirs + 1) << "every id taken once";
    std::string out;
    EXPECT_EQ(run_db_tool({"verify", db}, "", &out), 0) << out;
}

}  // namespace
}  // namespace lorvex::testing
