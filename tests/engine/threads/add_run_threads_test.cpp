// A grouped add: workers prepare files while the caller stores them, and a
// run dropped half-way joins its workers. Runs under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/add_run.h"
#include "engine/engine.h"
#include "engine/picture_fixtures.h"
#include "store/store.h"
#include "support/temp_dir.h"

namespace lorvex {
namespace {

// Each test gets its own plain store in slot 0 and forty picture files to add, written into the
// test's temporary folder.
class AddRunThreads : public ::testing::Test {
  protected:
    void SetUp() override {
        store_init();
        ASSERT_EQ(store_create(dir.file("t.db").c_str(), 0, kStorePlain, nullptr, 0, nullptr, 0, 0),
                  0);
        // Odd i gives a PNG and even i a JPEG, with widths 64 to 103, so the run sees both formats
        // and no two files are the same.
        for (int i = 0; i < 40; ++i) {
            const std::string path = dir.file("p" + std::to_string(i) + (i % 2 ? ".png" : ".jpg"));
            ASSERT_TRUE(testing::write_picture(path, testing::two_halves(64 + i, 48),
                                               i % 2 ? kFormatPng : kFormatJpeg));
            files.push_back(path);
        }
    }
    // The return of store_close is ignored, so teardown also passes when a test already closed the
    // slot.
    void TearDown() override { (void)store_close(0); }

    lorvex::testing::TempDir dir;
    std::vector<std::string> files;
};

TEST_F(AddRunThreads, WorkersPrepareWhileTheCallerStores) {
    db_engine engine(nullptr);
    ASSERT_EQ(engine.engine_load_slot(0), 0);
    int done = 0;
    // Only results with kTransferDone are counted. finish() drives the run to its end, so all
    // forty must be reported done and all forty must be in the engine's order.
    AddFilesRun run(&engine, 0, files, [&](size_t, const transfer_result& r) {
        if (r.status == kTransferDone) ++done;
    });
    run.finish();
    EXPECT_EQ(done, 40);
    EXPECT_EQ(engine.engine_order_count(), 40);
}

TEST_F(AddRunThreads, ARunDroppedHalfWayJoinsItsWorkers) {
    for (int round = 0; round < 5; ++round) {
        size_t reported = 0;
        {
            // The run has no engine. Odd rounds take one step and even rounds none, then the run
            // is destroyed at the closing brace while work may still be pending, which must join
            // its workers. Callbacks can never exceed the number of files.
            AddFilesRun run(nullptr, 0, files, [&](size_t, const transfer_result&) { ++reported; });
            if (round % 2 == 1) (void)run.step();
        }
        EXPECT_LE(reported, files.size());
    }
}

}  // namespace
}  // namespace lorvex
