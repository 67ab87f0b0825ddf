// What the store leaves behind: deleted pictures and thumbnails leave no
// readable bytes in free pages, the process is not dumpable once a database
// is open, and an open database holds the file lock that keeps a change of
// password away (and the other way round).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <random>
#include <string>

#include "store/internal/tables.h"
#include "store_fixture.h"
#include "store_test_util.h"

namespace lorvex {
namespace {

using testing::read_bytes;
using testing::StoreFixture;

class StorePrivacy : public StoreFixture {};

// Bytes no file holds by chance: a label and random bytes.
std::string marker(const std::string& label, size_t random_bytes) {
    std::mt19937 rng(std::random_device{}());
    std::string m = "MARKER-" + label + "-";
    for (size_t i = 0; i < random_bytes; ++i) m += static_cast<char>(rng() & 0xff);
    return m;
}

// A picture-sized blob made of repeated markers, so that any surviving
// page of it holds a whole marker.
std::string blob_of(const std::string& m, size_t size) {
    std::string b;
    while (b.size() < size) b += m;
    b.resize(size);
    return b;
}

bool contains(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

TEST_F(StorePrivacy, DeletedItemLeavesNoBytesInPlainFile) {
    const std::string p = make_plain(1);
    const std::string data_marker = marker("data", 40);
    const std::string thumb_marker = marker("thumb", 40);
    const std::string data = blob_of(data_marker, 300000);  // overflow pages
    const std::string thumb = blob_of(thumb_marker, 3000);
    const std::string name = "holiday-" + marker("name", 8).substr(7, 12);
    auto bytes = [](const std::string& s) {
        return reinterpret_cast<uint8_t*>(const_cast<char*>(s.data()));
    };
    const blob_record d{1, bytes(data), static_cast<uint32_t>(data.size())};
    const blob_record t{1, bytes(thumb), static_cast<uint32_t>(thumb.size())};
    std::string name_record(260, '\0');
    name_record.replace(0, name.size(), name);
    const blob_record n{1, bytes(name_record), 260};
    ASSERT_EQ(store_put_data(1, &d, 1), 0);
    ASSERT_EQ(store_put_thumbnail(1, &t, 1), 0);
    ASSERT_EQ(store_put_record(1, &n, 1), 0);
    ASSERT_EQ(store_close(1), 0);
    // A plain database stores the picture as it is: the markers are there.
    std::string file = read_bytes(p);
    ASSERT_TRUE(contains(file, data_marker));
    ASSERT_TRUE(contains(file, thumb_marker));
    ASSERT_TRUE(contains(file, name));

    ASSERT_EQ(store_open(p.c_str(), 1, "x", 1), 0);
    {
        StoreTransaction txn(1);
        ASSERT_TRUE(txn.active());
        ASSERT_EQ(store_delete_data(1, 1), 0);
        ASSERT_EQ(store_delete_thumbnail(1, 1), 0);
        ASSERT_EQ(store_delete_record(1, 1), 0);
        ASSERT_EQ(txn.commit(), 0);
    }
    ASSERT_EQ(store_close(1), 0);
    file = read_bytes(p);
    EXPECT_FALSE(contains(file, data_marker));
    EXPECT_FALSE(contains(file, thumb_marker));
    EXPECT_FALSE(contains(file, name));
    EXPECT_TRUE(read_bytes(p + "-journal").empty());
}

TEST_F(StorePrivacy, RemovedThumbnailCacheRowsLeaveNoBytes) {
    const std::string p = path("dir_thumb.pdb");
    ASSERT_EQ(thumbcache_open(p.c_str()), 0);
    SqlConnection* c = thumbcache_handle();
    ASSERT_NE(c, nullptr);
    const std::string kept_marker = marker("kept", 32);
    const std::string gone_marker = marker("gone", 32);
    const std::string kept_blob = blob_of(kept_marker, 6000);
    const std::string gone_blob = blob_of(gone_marker, 6000);
    const std::string kept_path = "/pictures/kept.jpg";
    const std::string gone_path = "/pictures/gone.jpg";
    auto entry = [](uint32_t k, const std::string& file, const std::string& blob) {
        thumb_entry e{};
        e.key[0] = k;
        e.thumb_length = static_cast<int32_t>(blob.size());
        e.file_time = 1000;
        e.path_length = static_cast<int32_t>(file.size());
        std::memcpy(e.path, file.data(), file.size());
        e.thumb = reinterpret_cast<uint8_t*>(const_cast<char*>(blob.data()));
        return e;
    };
    // Two rows of the same picture (it changed once), one of another.
    const thumb_entry rows[] = {entry(1, gone_path, gone_blob), entry(2, gone_path, gone_blob),
                                entry(3, kept_path, kept_blob)};
    ASSERT_EQ(thumbcache_insert(c, rows, 3), 0);
    EXPECT_EQ(thumbcache_remove_path(c, gone_path.data(), static_cast<int32_t>(gone_path.size())),
              2);
    EXPECT_EQ(thumbcache_remove_path(c, gone_path.data(), static_cast<int32_t>(gone_path.size())),
              0);
    const uint32_t kept_key[4] = {3, 0, 0, 0};
    thumb_lookup* found = thumbcache_lookup(c, kept_key);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->count, 1);
    thumbcache_free(found);
    ASSERT_EQ(thumbcache_close(), 0);
    const std::string file = read_bytes(p);
    EXPECT_TRUE(contains(file, kept_marker));
    EXPECT_FALSE(contains(file, gone_marker));
    EXPECT_FALSE(contains(file, gone_path));
}

TEST_F(StorePrivacy, ProcessIsNotDumpableOnceADatabaseIsOpen) {
    ASSERT_EQ(prctl(PR_SET_DUMPABLE, 1, 0, 0, 0), 0);
    ASSERT_EQ(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 1);
    make_sealed(2, "a long password");
    EXPECT_EQ(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
    ASSERT_EQ(store_close(2), 0);

    ASSERT_EQ(prctl(PR_SET_DUMPABLE, 1, 0, 0, 0), 0);
    ASSERT_EQ(store_open(path("sealed.db").c_str(), 2, "a long password", 15), 0);
    EXPECT_EQ(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
}

// A second open file description stands for another process: flock()
// locks of two descriptions conflict even inside one process.
TEST_F(StorePrivacy, OpenDatabaseAndPasswordChangeExcludeEachOther) {
    const std::string p = make_sealed(4, "first password");
    ASSERT_EQ(store_close(4), 0);

    int other = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    // Another process changing the password holds the file exclusively.
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(store_open(p.c_str(), 4, "first password", 14), kStoreCannotOpen);
    EXPECT_FALSE(store_is_open(4));
    // Another process with the database open holds it shared: opening here
    // too is fine, a change of password is refused.
    ASSERT_EQ(::flock(other, LOCK_SH | LOCK_NB), 0);
    EXPECT_EQ(store_open(p.c_str(), 4, "first password", 14), 0);
    ASSERT_EQ(store_close(4), 0);
    rekey_request q;
    q.path = p.c_str();
    q.old_password = "first password";
    q.old_length = 14;
    q.new_password = "second password";
    q.new_length = 15;
    EXPECT_EQ(store_rekey(q).result, kStoreInUse);
    ::close(other);

    // Open in this process: refused without touching the file.
    ASSERT_EQ(store_open(p.c_str(), 4, "first password", 14), 0);
    EXPECT_EQ(store_rekey(q).result, kStoreInUse);
    ASSERT_EQ(store_close(4), 0);
    EXPECT_EQ(store_rekey(q).result, 0);
    EXPECT_EQ(store_open(p.c_str(), 4, "second password", 15), 0);
}

}  // namespace
}  // namespace lorvex
