// What the store does with files it cannot trust and with a disk that
// fails: schemas that are not the format's own, read-only databases,
// creates that meet a file or a failing disk, pieces without a row, and the
// reasons it gives.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "store/internal/sql.h"
#include "store/internal/tables.h"
#include "store_fixture.h"
#include "store_test_util.h"

namespace lorvex {
namespace {

using testing::StoreFixture;

class Defences : public StoreFixture {
  protected:
    // A plain database with one item, closed again.
    std::string closed_plain(const std::string& name) {
        const std::string p = make_plain(9, name);
        const uint32_t none[4] = {};
        EXPECT_EQ(store_insert_item(9, 1, none, 4, 3, 0, 0, 0, none, 4, none, 4), 0);
        EXPECT_EQ(store_close(9), 0);
        return p;
    }

    // Names in the test folder, so a test can tell that nothing was left.
    std::vector<std::string> folder_names() const {
        std::vector<std::string> names;
        DIR* d = opendir(dir.path().c_str());
        while (dirent* e = d != nullptr ? readdir(d) : nullptr) {
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
                names.push_back(e->d_name);
            }
        }
        if (d != nullptr) closedir(d);
        return names;
    }

    static bool contains(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }
};

// A view over an endless recursive query in place of the item table once
// hung every read of the file, and a trigger on the data table ran during
// an add and deleted every other item's data. Files are opened defensively
// now, and a schema holding anything but the format's tables and key
// indexes is refused as damaged before anything is read from it.
TEST_F(Defences, AFileWhoseSchemaIsNotTheFormatsOwnIsRefusedAsDamaged) {
    struct Case {
        const char* reason;
        const char* sql;
        const char* named;  // in store_last_error()
    };
    const Case cases[] = {
        {"the item table replaced by an endless view",
         "drop table i; create view i as with recursive n(x) as (select 1 union select x + 1 "
         "from n) select x as i1, x as i3 from n;",
         "holds a view named 'i'"},
        {"a trigger that deletes every other item's data",
         "create trigger wipe after insert on d_table begin delete from d_table where d1 <> "
         "new.d1; end;",
         "holds a trigger named 'wipe'"},
        {"a table of its own", "create table extra(x int);", "holds a table named 'extra'"},
        {"an index on an expression under a key index's name",
         "drop index i_i1; create index i_i1 on i(i1 + i3);", "its index 'i_i1'"},
        {"a partial key index", "drop index r_r1; create index r_r1 on r(r1) where r2 > 0;",
         "its index 'r_r1' is partial"},
        {"a unique key index", "drop index t_t_t1; create unique index t_t_t1 on t_t(t1);",
         "its index 't_t_t1' is unique"},
        {"an index of another name", "create index mine on i(i5);", "holds an index named 'mine'"},
        {"a generated column", "drop table r; create table r(r1 int, r2 int, r3 int as (r1 * 2));",
         "its table 'r' has 3 columns"},
        {"a column of another type", "drop table p_c; create table p_c(pc1 int, pc2 text);",
         "its table 'p_c' has the column 'pc2"},
        {"a key on the key column",
         "drop table si_t; create table si_t(t1 int primary key, t2 blob);",
         "its table 'si_t' has a key"},
        {"statistics of ANALYZE", "analyze;", "holds a table named 'sqlite_stat1'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        const std::string p = closed_plain("damaged.db");
        // Edit through the header VFS with a connection of the plain engine's
        // defaults: triggers and views allowed, as any other program has them.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(p.c_str(), &db, SQLITE_OPEN_READWRITE, sql_header_vfs()),
                  SQLITE_OK);
        char* error = nullptr;
        EXPECT_EQ(sqlite3_exec(db, c.sql, nullptr, nullptr, &error), SQLITE_OK)
            << (error != nullptr ? error : "");
        sqlite3_free(error);
        sqlite3_close_v2(db);
        const std::string before = testing::read_bytes(p);

        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(store_open(p.c_str(), 0, "x", 1), kStoreFailed);
        EXPECT_TRUE(contains(store_last_error(), c.named)) << store_last_error();
        EXPECT_TRUE(contains(store_last_error(), "is damaged")) << store_last_error();
        EXPECT_EQ(testing::read_bytes(p), before) << "nothing was written to it";
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
        ::unlink(p.c_str());
    }
}

TEST_F(Defences, ConfigurationDatabasesWithAForeignSchemaAreNotUsed) {
    const std::string list = path("proj.pdb");
    ASSERT_EQ(workspace_open(list.c_str()), 0);
    ASSERT_EQ(workspace_close(), 0);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(list.c_str(), &db, SQLITE_OPEN_READWRITE, sql_header_vfs()),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "create trigger t after insert on p_c begin delete from r; end;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close_v2(db);
    const std::string before = testing::read_bytes(list);
    EXPECT_EQ(workspace_open(list.c_str()), -1);
    EXPECT_EQ(testing::read_bytes(list), before);
}

// A read-only database could not even be listed. It opens read-only now:
// every read works, every change is refused, and nothing is written.
TEST_F(Defences, AReadOnlyOpenReadsEverythingAndWritesNothing) {
    const std::string p = closed_plain("reading.db");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(p.c_str(), &db, SQLITE_OPEN_READWRITE, sql_header_vfs()), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "drop index i_i1;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close_v2(db);
    const std::string before = testing::read_bytes(p);

    ASSERT_EQ(store_open_read_only(p.c_str(), 4, "x", 1), 0) << store_last_error();
    EXPECT_STREQ(store_last_error(), "");
    int32_t count = 0;
    store_free_result(store_query_range(4, 0, 100, 10, &count));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(store_next_item_id(4), 1);
    const uint32_t none[4] = {};
    EXPECT_EQ(store_insert_item(4, 2, none, 4, 3, 0, 0, 0, none, 4, none, 4), -1);
    EXPECT_EQ(store_set_star(4, 5, 1), -1);
    EXPECT_EQ(store_advance_item_id(4), -1);
    {
        StoreTransaction txn(4);
        EXPECT_FALSE(txn.active()) << "no write transaction on a read-only file";
    }
    ASSERT_EQ(store_close(4), 0);
    EXPECT_EQ(testing::read_bytes(p), before) << "not even a key index was added";
}

TEST_F(Defences, FailuresNameTheirCause) {
    const std::string fifo = path("pipe.db");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const std::string missing_folder = path("no/such/folder/a.db");
    const std::string existing = closed_plain("there.db");
    struct Case {
        const char* reason;
        std::function<int()> call;
        int result;
        std::string says;
    };
    const Case cases[] = {
        {"create in a missing folder",
         [&] {
             return store_create(missing_folder.c_str(), 1, kStorePlain, nullptr, 0, nullptr, 0, 0);
         },
         -1, "cannot create " + missing_folder + ": No such file or directory"},
        {"create over a file",
         [&] { return store_create(existing.c_str(), 1, kStorePlain, nullptr, 0, nullptr, 0, 0); },
         -1, existing + " exists already"},
        {"open of nothing", [&] { return store_open(path("none.db").c_str(), 1, "x", 1); },
         kStoreCannotOpen, "cannot open " + path("none.db") + ": No such file or directory"},
        {"open of a pipe, without waiting for a writer",
         [&] { return store_open(fifo.c_str(), 1, "x", 1); }, kStoreCannotOpen,
         fifo + " is not a regular file"},
        {"read-only open of a pipe", [&] { return store_open_read_only(fifo.c_str(), 1, "x", 1); },
         kStoreCannotOpen, fifo + " is not a regular file"},
        {"a success clears the reason", [&] { return store_open(existing.c_str(), 1, "x", 1); }, 0,
         ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.call(), c.result) << c.reason;
        if (c.says.empty()) {
            EXPECT_STREQ(store_last_error(), "") << c.reason;
        } else {
            EXPECT_TRUE(contains(store_last_error(), c.says))
                << c.reason << ": " << store_last_error();
        }
    }
}

// Two creates of one path once both reported success while one file had
// been deleted by the other. Exactly one wins now and the file is whole.
TEST_F(Defences, OfConcurrentCreatesOfOnePathExactlyOneWins) {
    const std::string p = path("contested.db");
    constexpr int kCreators = 6;
    std::atomic<int> ready{0};
    std::vector<int> results(kCreators, -9);
    std::vector<std::thread> creators;
    for (int k = 0; k < kCreators; ++k) {
        creators.emplace_back([&, k] {
            ++ready;
            while (ready < kCreators) std::this_thread::yield();
            results[k] = store_create(p.c_str(), 20 + k, kStorePlain, nullptr, 0, nullptr, 0, 0);
        });
    }
    for (std::thread& t : creators) t.join();
    int winners = 0;
    for (int k = 0; k < kCreators; ++k) {
        if (results[k] == 0) {
            ++winners;
            EXPECT_EQ(store_close(20 + k), 0);
        }
    }
    EXPECT_EQ(winners, 1);
    ASSERT_EQ(store_open(p.c_str(), 1, "x", 1), 0) << store_last_error();
    EXPECT_EQ(folder_names(), std::vector<std::string>{"contested.db"}) << "no stray files";
}

// A create that meets a failing disk (a write or a sync refused, once or
// from then on) leaves nothing at the path nor beside it, and says why.
TEST_F(Defences, ACreateThatMeetsAFailingDiskLeavesNothing) {
    const std::string p = path("new.db");
    for (VfsFault kind : {VfsFault::kWrite, VfsFault::kSync}) {
        for (bool sticky : {false, true}) {
            SCOPED_TRACE(std::string(kind == VfsFault::kWrite ? "write" : "sync") +
                         (sticky ? ", from then on" : ", once"));
            sql_vfs_fail_at(kind, 1, sticky);
            EXPECT_EQ(store_create(p.c_str(), 3, kStorePlain, nullptr, 0, nullptr, 0, 0), -1);
            sql_vfs_fail_at(kind, 0, false);
            EXPECT_TRUE(contains(store_last_error(), "cannot create " + p + ": Input/output error"))
                << store_last_error();
            EXPECT_TRUE(folder_names().empty());
        }
    }
    ASSERT_EQ(store_create(p.c_str(), 3, kStorePlain, nullptr, 0, nullptr, 0, 0), 0);
    EXPECT_EQ(folder_names(), std::vector<std::string>{"new.db"});
}

TEST_F(Defences, IdsWithoutARowComeFromOneQuery) {
    const std::string p = make_plain(5, "orphans.db");
    const uint32_t none[4] = {};
    std::string bytes = "picture";
    auto blob = [&](int32_t id) {
        return blob_record{id, reinterpret_cast<uint8_t*>(bytes.data()),
                           static_cast<uint32_t>(bytes.size())};
    };
    ASSERT_EQ(store_insert_item(5, 1, none, 4, 7, 0, 0, 0, none, 4, none, 4), 0);
    const blob_record pieces[] = {blob(1), blob(4000000), blob(5)};
    ASSERT_EQ(store_put_data(5, pieces, 3), 0);
    const blob_record thumbnails[] = {blob(1), blob(5), blob(-2)};
    ASSERT_EQ(store_put_thumbnail(5, thumbnails, 3), 0);
    const blob_record names[] = {blob(1), blob(7)};
    ASSERT_EQ(store_put_record(5, names, 2), 0);
    int32_t ids[8] = {};
    ASSERT_EQ(store_ids_without_row(5, ids, 8), 4);
    EXPECT_EQ(std::vector<int32_t>(ids, ids + 4), (std::vector<int32_t>{-2, 5, 7, 4000000}))
        << "the check values and label tables are no item's";
    EXPECT_EQ(store_ids_without_row(5, ids, 2), 2);
    EXPECT_EQ(store_ids_without_row(5, ids, 10000), -1) << "limits stay below 10,000";
    EXPECT_EQ(store_ids_without_row(6, ids, 8), -1) << "not open";
}

}  // namespace
}  // namespace lorvex
