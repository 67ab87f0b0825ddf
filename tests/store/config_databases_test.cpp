// The two configuration databases: the list of known databases "proj.pdb"
// (its paths, its version check) and the folder thumbnail cache
// "dir_thumb.pdb".

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "store/internal/sql.h"
#include "store_fixture.h"
#include "store_test_util.h"

namespace lorvex {
namespace {

using testing::kPrivateMagic;
using testing::StoreFixture;

// The list and the cache are process-wide, since no handle is passed to open or close them.
// TearDown closes both before the base teardown, so a test that stops early cannot leave them open
// for the next test. Their return values are ignored because either may already be closed.
class ConfigDbs : public StoreFixture {
  protected:
    void TearDown() override {
        (void)workspace_close();
        (void)thumbcache_close();
        StoreFixture::TearDown();
    }
};

TEST_F(ConfigDbs, WorkspaceList) {
    std::string p = path("proj.pdb");
    // Before any open, both queries answer -1.
    EXPECT_EQ(workspace_free_index(), -1) << "closed list";
    EXPECT_EQ(workspace_get_current(), -1);
    ASSERT_EQ(workspace_open(p.c_str()), 0);
    // The file starts with the private 16-byte header rather than the usual database header.
    EXPECT_EQ(testing::read_bytes(p).substr(0, 16), kPrivateMagic);
    EXPECT_EQ(workspace_capacity(), 32);
    EXPECT_EQ(workspace_get_current(), 0);
    EXPECT_EQ(workspace_free_index(), 0);
    for (int32_t n : {0, 1, 3}) {
        std::string s = "/db/" + std::to_string(n) + ".db";
        ASSERT_EQ(workspace_add_path(n, s.data(), static_cast<int32_t>(s.size())), 0);
    }
    // The free index is the lowest unused slot: 0, 1 and 3 are taken, so it is 2.
    EXPECT_EQ(workspace_free_index(), 2);
    // Adding to an occupied slot is refused rather than overwriting it.
    EXPECT_EQ(workspace_add_path(1, "/other", 6), -1) << "a recorded path stays";
    char buffer[300];
    // Filling with 'x' first makes the zero-fill visible: byte 299 lies far past the 8-byte path,
    // yet it must read '\0'.
    std::memset(buffer, 'x', sizeof buffer);
    ASSERT_EQ(workspace_get_path(1, buffer, 300), 0);
    EXPECT_STREQ(buffer, "/db/1.db");
    EXPECT_EQ(buffer[299], '\0') << "the whole buffer is zero-filled";

    const std::string longest(260, 'L');
    // Add accepts index 32 even though the capacity is 32, and it takes paths of up to 260 bytes.
    ASSERT_EQ(workspace_add_path(32, longest.data(), 260), 0) << "index 32 is allowed";
    // A buffer one byte shorter than the 260-byte path is refused. An exact fit copies all 260
    // bytes with no terminator and leaves byte 260 as it was.
    EXPECT_EQ(workspace_get_path(32, buffer, 259), -1);
    std::memset(buffer, 'x', sizeof buffer);
    ASSERT_EQ(workspace_get_path(32, buffer, 260), 0);
    EXPECT_EQ(std::string(buffer, 260), longest) << "copied without a terminator";
    EXPECT_EQ(buffer[260], 'x') << "nothing written past the buffer";

    struct Bad {
        const char* reason;
        int32_t n;
        int32_t length;
    };
    // These cases probe the bounds just outside the accepted ones: index 33, index -1 and length
    // 261.
    const Bad bad[] = {{"index 33", 33, 4}, {"negative index", -1, 4}, {"261 bytes", 5, 261}};
    const std::string s(300, 's');
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.reason);
        EXPECT_EQ(workspace_add_path(b.n, s.data(), b.length), -1);
    }
    EXPECT_EQ(workspace_get_path(33, buffer, 300), -1);
    EXPECT_EQ(workspace_get_path(2, buffer, 300), -1) << "no path recorded";
    // A null buffer is refused.
    EXPECT_EQ(workspace_get_path(1, nullptr, 300), -1);
    EXPECT_EQ(workspace_free_index(), 2);

    ASSERT_EQ(workspace_remove_path(1), 0);
    // Removing slot 1 makes it the lowest free slot again, ahead of 2.
    EXPECT_EQ(workspace_free_index(), 1);
    EXPECT_EQ(workspace_remove_path(33), -1);

    // The list survives a restart.
    ASSERT_EQ(workspace_close(), 0);
    ASSERT_EQ(workspace_open(p.c_str()), 0);
    ASSERT_EQ(workspace_get_path(3, buffer, 300), 0);
    EXPECT_STREQ(buffer, "/db/3.db");
    // Opening a list that is already open returns 0 and does nothing.
    EXPECT_EQ(workspace_open(p.c_str()), 0) << "already open: nothing happens";
}

TEST_F(ConfigDbs, WorkspaceFreeIndexWhenFull) {
    ASSERT_EQ(workspace_open(path("proj.pdb").c_str()), 0);
    for (int32_t n = 0; n < 32; ++n) ASSERT_EQ(workspace_add_path(n, "p", 1), 0);
    // Slots 0 through 31 are filled, and the free search then finds nothing and answers -1.
    EXPECT_EQ(workspace_free_index(), -1);
}

TEST_F(ConfigDbs, WorkspaceVersionMismatchKeepsTheListClosed) {
    std::string p = path("proj.pdb");
    ASSERT_EQ(workspace_open(p.c_str()), 0);
    ASSERT_EQ(workspace_add_path(0, "/a.db", 5), 0);
    ASSERT_EQ(workspace_close(), 0);
    {
        SqlConnection c;
        c.open(p.c_str());
        // A raw connection rewrites the r2 value of the row keyed 2097137, which the next open
        // must reject.
        c.execute("update r set r2 = 268439553 where r1 = 2097137;");
    }
    // The bytes are kept so the test can show that the refused open did not rewrite the file.
    std::string before = testing::read_bytes(p);
    EXPECT_EQ(workspace_open(p.c_str()), -1);
    // After the refusal every call behaves as if the list were closed.
    EXPECT_EQ(workspace_free_index(), -1);
    EXPECT_EQ(workspace_add_path(1, "/b.db", 5), -1);
    EXPECT_EQ(workspace_get_current(), -1);
    EXPECT_EQ(testing::read_bytes(p), before) << "neither read nor rewritten";

    dir.write("junk.pdb", "not a database at all");
    EXPECT_EQ(workspace_open(path("junk.pdb").c_str()), -1);
}

// A list written without the key indexes (by an older program, say) whose
// version is wrong must not get them either: it is left exactly as it is.
TEST_F(ConfigDbs, WorkspaceVersionMismatchAddsNoIndexes) {
    // The old file is built by hand with the two tables and a row in r, but without any indexes.
    std::string p = path("old.pdb");
    {
        SqlConnection c;
        c.open(p.c_str());
        c.execute("create table p_c(pc1 int ,pc2 blob);");
        c.execute("create table r(r1 int ,r2 int );");
        c.execute("insert into r values (2097137 ,268439553 );");
    }
    std::string before = testing::read_bytes(p);
    EXPECT_EQ(workspace_open(p.c_str()), -1);
    EXPECT_TRUE(testing::read_bytes(p) == before) << "neither read nor rewritten";
    SqlConnection c;
    c.open(p.c_str());
    // No index may appear after the refused open.
    EXPECT_EQ(c.scalar("select count(*) from sqlite_master where type = 'index';"), 0);
}

TEST_F(ConfigDbs, ThumbnailCache) {
    std::string p = path("dir_thumb.pdb");
    EXPECT_EQ(thumbcache_handle(), nullptr);
    ASSERT_EQ(thumbcache_open(p.c_str()), 0);
    SqlConnection* c = thumbcache_handle();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(testing::read_bytes(p).substr(0, 16), kPrivateMagic);
    std::string thumb = "JPEGDATA";
    // The entry is zero-initialised, so key words 1 and 2 stay 0 and take part in the lookup key.
    thumb_entry e{};
    e.key[0] = 0xdeadbeefu;
    e.key[3] = 7;
    e.thumb_length = 8;
    e.file_time = 1700000000;
    e.path_length = 6;
    std::memcpy(e.path, "/a.jpg", 6);
    e.thumb = reinterpret_cast<uint8_t*>(thumb.data());
    // A final argument of 0 is refused, while 1 stores the row.
    EXPECT_EQ(thumbcache_insert(c, &e, 0), -1);
    ASSERT_EQ(thumbcache_insert(c, &e, 1), 0);
    ASSERT_EQ(thumbcache_close(), 0);
    EXPECT_EQ(thumbcache_handle(), nullptr);

    ASSERT_EQ(thumbcache_open(p.c_str()), 0);
    // The lookup after reopening shows the row persisted. Its result must be released with
    // thumbcache_free, which also accepts nullptr.
    thumb_lookup* got = thumbcache_lookup(thumbcache_handle(), e.key);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->count, 1);
    EXPECT_EQ(got->entry.file_time, 1700000000);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(got->entry.thumb), 8), thumb);
    thumbcache_free(got);
    thumbcache_free(nullptr);
    EXPECT_EQ(thumbcache_lookup(nullptr, e.key), nullptr);
}

// The cache commits into a write-ahead log without syncing. A process
// killed with the cache open leaves its last rows only in the log: the
// next open must take them from there, through the header VFS, and the
// file must come out whole and with the private header.
TEST_F(ConfigDbs, ThumbnailCacheLeftOpenByACrashKeepsItsRows) {
    std::string p = path("dir_thumb.pdb");
    std::string copy = path("copy.pdb");
    ASSERT_EQ(thumbcache_open(p.c_str()), 0);
    std::string thumb(300, 'j');
    // Forty 300-byte thumbnails, keyed 1 to 40, make sure the commits leave rows in the log.
    std::vector<thumb_entry> rows(40);
    for (size_t i = 0; i < rows.size(); ++i) {
        rows[i].key[0] = static_cast<uint32_t>(i + 1);
        rows[i].thumb_length = static_cast<int32_t>(thumb.size());
        rows[i].path_length = 6;
        std::memcpy(rows[i].path, "/b.jpg", 6);
        rows[i].thumb = reinterpret_cast<uint8_t*>(thumb.data());
        ASSERT_EQ(thumbcache_insert(thumbcache_handle(), &rows[i], 1), 0);
    }
    const std::string log = testing::read_bytes(p + "-wal");
    ASSERT_FALSE(log.empty()) << "commits go to the log";
    // The files as a kill would leave them: the log not yet checkpointed.
    testing::write_bytes(copy, testing::read_bytes(p));
    testing::write_bytes(copy + "-wal", log);
    ASSERT_EQ(thumbcache_close(), 0);
    EXPECT_EQ(testing::read_bytes(p).substr(0, 16), kPrivateMagic);

    // Opening the copy must replay its log, so each of the 40 keys has to be found.
    ASSERT_EQ(thumbcache_open(copy.c_str()), 0);
    for (const thumb_entry& row : rows) {
        thumb_lookup* got = thumbcache_lookup(thumbcache_handle(), row.key);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->count, 1) << row.key[0];
        thumbcache_free(got);
    }
    EXPECT_EQ(thumbcache_handle()->scalar("pragma integrity_check;"), 0) << "'ok' reads as 0";
    ASSERT_EQ(thumbcache_close(), 0);
    EXPECT_EQ(testing::read_bytes(copy).substr(0, 16), kPrivateMagic);
    // Closing the copy checkpoints the log into the file and leaves the log empty.
    EXPECT_TRUE(testing::read_bytes(copy + "-wal").empty()) << "the log was checkpointed";
}

}  // namespace
}  // namespace lorvex
