// I/O faults: every write, sync and read that an add, a delete, a copy and
// a create make is failed in turn by the header VFS's fault switch, once
// (a glitch) and from then on (a disk that stays full). Each time the
// operation may fail, but afterwards the database opens, every item is
// whole or absent, and the item the operation was about is either all there
// or not there at all.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "census.h"
#include "engine/codec.h"
#include "engine/engine.h"
#include "engine/picture_fixtures.h"
#include "engine/transfer.h"
#include "store/store.h"
#include "support/temp_dir.h"

namespace lorvex::testing {
namespace {

constexpr int32_t kSlot = 0;
constexpr int32_t kOtherSlot = 1;
constexpr int kItemsBefore = 3;

std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void put_file(const std::string& path, const std::string& bytes) {
    ::unlink((path + "-journal").c_str());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

const char* kind_name(VfsFault kind) {
    return kind == VfsFault::kWrite ? "write" : kind == VfsFault::kSync ? "sync" : "read";
}

// One operation under test, run on databases open in kSlot (and kOtherSlot).
struct Operation {
    const char* name;
    // Items of the database in kSlot when the operation did not happen, and
    // when it did.
    int items_without;
    int items_with;
    std::function<void(db_engine*)> run;
};

class FaultTest : public ::testing::Test {
  protected:
    void SetUp() override {
        store_init();
        picture_ = dir_.file("picture.png");
        ASSERT_TRUE(write_picture(picture_, two_halves(48, 32), kFormatPng));
        const std::string base = dir_.file("base.db");
        ASSERT_EQ(store_create(base.c_str(), kSlot, kStorePlain, nullptr, 0, nullptr, 0, 0), 0);
        {
            db_engine engine(nullptr);
            ASSERT_EQ(engine.engine_load_slot(kSlot), 0);
            for (int k = 0; k < kItemsBefore; ++k) {
                ASSERT_EQ(engine_add_file(&engine, kSlot, picture_.c_str()).status, kTransferDone);
            }
            (void)engine.engine_unload_slot(kSlot);
        }
        ASSERT_EQ(store_close(kSlot), 0);
        base_ = file_bytes(base);
        paths_[0] = dir_.file("a.db");
        paths_[1] = dir_.file("b.db");
    }

    // Fresh copies of the base in both slots, loaded into engine.
    bool open_fresh(db_engine* engine) {
        for (int32_t slot : {kSlot, kOtherSlot}) {
            put_file(paths_[slot], base_);
            if (store_open(paths_[slot].c_str(), slot, "x", 1) != 0) return false;
            if (engine->engine_load_slot(slot) != 0) return false;
        }
        return true;
    }

    void close_all(db_engine* engine) {
        for (int32_t slot : {kSlot, kOtherSlot}) {
            (void)engine->engine_unload_slot(slot);
            EXPECT_EQ(store_close(slot), 0) << "slot " << slot << " closes after the fault";
        }
    }

    // The writes, syncs or reads op makes (none failed).
    int64_t count(const Operation& op, VfsFault kind) {
        db_engine engine(nullptr);
        EXPECT_TRUE(open_fresh(&engine));
        sql_vfs_fail_at(kind, 0, false);
        op.run(&engine);
        const int64_t made = sql_vfs_count(kind);
        close_all(&engine);
        return made;
    }

    // Fails the n-th operation of kind while op runs; then checks the file.
    void fail_and_check(const Operation& op, VfsFault kind, int64_t n, bool sticky) {
        SCOPED_TRACE(std::string(op.name) + ": " + kind_name(kind) + " " + std::to_string(n) +
                     (sticky ? " and every later one" : " alone") + " failed");
        {
            db_engine engine(nullptr);
            ASSERT_TRUE(open_fresh(&engine));
            sql_vfs_fail_at(kind, n, sticky);
            op.run(&engine);
            sql_vfs_fail_at(kind, 0, false);
            close_all(&engine);
        }
        for (int32_t slot : {kSlot, kOtherSlot}) {
            const ItemCensus census = take_census(paths_[slot], "");
            ASSERT_TRUE(census.opened) << paths_[slot] << " no longer opens";
            EXPECT_EQ(census.partial(), "") << paths_[slot] << " holds half items";
            if (slot != kSlot) continue;
            const int items = static_cast<int>(census.pieces.size());
            EXPECT_TRUE(items == op.items_without || items == op.items_with)
                << items << " items after the fault";
        }
        ++faults_;
    }

    void walk(const Operation& op) {
        for (VfsFault kind : {VfsFault::kWrite, VfsFault::kSync, VfsFault::kRead}) {
            const int64_t made = count(op, kind);
            EXPECT_GT(made, 0) << op.name << " makes no " << kind_name(kind);
            for (int64_t n = 1; n <= made && !HasFatalFailure(); ++n) {
                for (bool sticky : {false, true}) fail_and_check(op, kind, n, sticky);
            }
            totals_ += std::string(" ") + kind_name(kind) + "s " + std::to_string(made);
        }
    }

    TempDir dir_;
    std::string picture_;
    std::string base_;
    std::string paths_[2];
    int faults_ = 0;
    std::string totals_;
};

TEST_F(FaultTest, EveryWriteSyncAndReadOfAnAddFailedInTurn) {
    walk({"add", kItemsBefore, kItemsBefore + 1,
          [this](db_engine* engine) { (void)engine_add_file(engine, kSlot, picture_.c_str()); }});
    std::printf("[ figures  ] add:%s; %d faults injected and survived\n", totals_.c_str(), faults_);
}

TEST_F(FaultTest, EveryWriteSyncAndReadOfADeleteFailedInTurn) {
    walk({"delete", kItemsBefore, kItemsBefore - 1,
          [](db_engine* engine) { (void)engine_delete_item(engine, kSlot, 2); }});
    std::printf("[ figures  ] delete:%s; %d faults injected and survived\n", totals_.c_str(),
                faults_);
}

TEST_F(FaultTest, EveryWriteSyncAndReadOfACopyFailedInTurn) {
    // A copy within the database and one into the other.
    walk({"copy", kItemsBefore, kItemsBefore + 1,
          [](db_engine* engine) { (void)engine_copy_item(engine, kOtherSlot, 1, kSlot); }});
    std::printf("[ figures  ] copy:%s; %d faults injected and survived\n", totals_.c_str(),
                faults_);
}

// A create whose write or sync fails leaves nothing at its path (nor beside
// it); one that gets through leaves a whole, empty database.
TEST_F(FaultTest, EveryWriteSyncAndReadOfACreateFailedInTurn) {
    const std::string folder = dir_.file("new");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    const std::string path = folder + "/created.db";
    int faults = 0;
    std::string totals;
    for (VfsFault kind : {VfsFault::kWrite, VfsFault::kSync, VfsFault::kRead}) {
        sql_vfs_fail_at(kind, 0, false);
        ASSERT_EQ(store_create(path.c_str(), kSlot, kStorePlain, nullptr, 0, nullptr, 0, 0), 0);
        const int64_t made = sql_vfs_count(kind);
        ASSERT_EQ(store_close(kSlot), 0);
        ASSERT_EQ(::unlink(path.c_str()), 0);
        totals += std::string(" ") + kind_name(kind) + "s " + std::to_string(made);
        for (int64_t n = 1; n <= made; ++n) {
            for (bool sticky : {false, true}) {
                SCOPED_TRACE(std::string(kind_name(kind)) + " " + std::to_string(n) +
                             (sticky ? " and every later one" : " alone") + " failed");
                sql_vfs_fail_at(kind, n, sticky);
                const int created =
                    store_create(path.c_str(), kSlot, kStorePlain, nullptr, 0, nullptr, 0, 0);
                sql_vfs_fail_at(kind, 0, false);
                if (created == 0) {
                    ASSERT_EQ(store_close(kSlot), 0);
                }
                std::vector<std::string> names;
                DIR* d = ::opendir(folder.c_str());
                while (dirent* e = d != nullptr ? ::readdir(d) : nullptr) {
                    if (e->d_name[0] != '.' || std::strlen(e->d_name) > 2) {
                        names.push_back(e->d_name);
                    }
                }
                if (d != nullptr) ::closedir(d);
                if (created != 0) {
                    EXPECT_TRUE(names.empty()) << "a failed create left " << names.front();
                } else {
                    EXPECT_EQ(names, std::vector<std::string>{"created.db"});
                    const ItemCensus census = take_census(path, "");
                    EXPECT_TRUE(census.opened);
                    EXPECT_EQ(census.next_id, 1);
                    EXPECT_TRUE(census.pieces.empty());
                    ASSERT_EQ(::unlink(path.c_str()), 0);
                }
                ++faults;
            }
        }
    }
    std::printf("[ figures  ] create:%s; %d faults injected and survived\n", totals.c_str(),
                faults);
}

}  // namespace
}  // namespace lorvex::testing
