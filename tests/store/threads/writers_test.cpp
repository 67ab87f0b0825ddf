// Two writers on one file, each through a connection of its own, as the
// window and lorvex-db are: a transaction that must write waits for the
// other writer instead of failing. Runs under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "store/store.h"
#include "support/temp_dir.h"

namespace lorvex {
namespace {

// Two adds at once once lost files ("no item id available"): the id was
// taken in a transaction that read first and wrote later, and a writer that
// already holds a read meets the other writer's lock with SQLITE_BUSY at
// once, without waiting. Write transactions now take the write lock when
// they begin, so the second one waits for the first and then goes ahead.
TEST(StoreWriters, ASecondWriterWaitsForTheFirstInsteadOfFailing) {
    store_init();
    testing::TempDir dir;
    const std::string path = dir.file("shared.db");
    ASSERT_EQ(store_create(path.c_str(), 21, kStorePlain, nullptr, 0, nullptr, 0, 0), 0);
    ASSERT_EQ(store_open(path.c_str(), 22, "x", 1), 0) << "a second connection to the file";

    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};
    int32_t first_id = -1;
    std::thread first([&] {
        StoreTransaction txn(21);
        ASSERT_TRUE(txn.active());
        first_id = store_next_item_id(21);
        ASSERT_EQ(store_advance_item_id(21), 0);
        holding = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Long enough for the second writer to have met the lock.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(txn.commit(), 0);
    });
    while (!holding) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    release = true;
    int32_t second_id = -1;
    int result = -1;
    {
        StoreTransaction txn(22);
        if (txn.active()) {
            second_id = store_next_item_id(22);
            if (second_id > 0 && store_advance_item_id(22) == 0) result = txn.commit();
        }
    }
    first.join();
    EXPECT_EQ(result, 0) << "the second writer gave up instead of waiting";
    EXPECT_EQ(first_id, 1);
    EXPECT_EQ(second_id, 2) << "it read the counter after the first writer's commit";
    EXPECT_EQ(store_next_item_id(21), 3);
    EXPECT_EQ(store_close(22), 0);
    EXPECT_EQ(store_close(21), 0);
}

}  // namespace
}  // namespace lorvex
