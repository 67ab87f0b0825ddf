// Changing the password and cipher chain of a closed database: every piece
// of every item survives byte for byte under the new key, the old key no
// longer opens it, and a change that fails or is stopped (wrong password,
// damaged blob, cancel, a killed process) leaves the old file untouched and
// nothing beside it.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "store/internal/tables.h"
#include "store_fixture.h"
#include "store_test_util.h"

namespace lorvex {
namespace {

using testing::read_bytes;
using testing::StoreFixture;

// Slot used by fill, by expect_items and by every other open in these tests.
constexpr int32_t kSlot = 5;

// What fill writes for one item and expect_items reads back: data, thumbnail, a name held in a
// 260-byte record, and a star.
struct Item {
    int32_t id;
    std::string data;
    std::string thumb;
    std::string name;
    int32_t star;
};

// Casts away const because blob_record holds a non-const byte pointer.
uint8_t* bytes_of(const std::string& s) {
    return reinterpret_cast<uint8_t*>(const_cast<char*>(s.data()));
}

// Pads with zero bytes up to a multiple of 64, as data and thumbnails read back: 1 becomes 64, 100
// becomes 128, 5000 becomes 5056 and 200001 becomes 200064.
std::string padded(std::string s) {
    s.resize((s.size() + 63) / 64 * 64, '\0');
    return s;
}

class Rekey : public StoreFixture {
  protected:
    // A database at path with a few items of awkward sizes, a class table
    // with one class, stars and a next-id counter beyond the last item.
    void fill(const std::string& p, int32_t kind, const std::string& password, const uint32_t* ids,
              int32_t count) {
        // Creates the file under kSlot with the given kind and cipher ids. A plain database gets a
        // null password, though its length is still passed.
        ASSERT_EQ(
            store_create(p.c_str(), kSlot, kind, kind == kStorePlain ? nullptr : password.data(),
                         static_cast<int32_t>(password.size()), ids, count, 0),
            0);
        // A fixed seed, so every call writes the same bytes; items_ keeps them for expect_items.
        std::mt19937 rng(7);
        auto random = [&](size_t n) {
            std::string s(n, '\0');
            for (char& c : s) c = static_cast<char>(rng() & 0xff);
            return s;
        };
        // Ids 1, 2 and 4 leave a gap, and sizes 1, 64 and 200001 fall below, on and above a
        // 64-byte boundary.
        items_ = {{1, random(1), random(100), "one.jpg", 3},
                  {2, random(64), random(64), "two.png", 0},
                  {4, random(200001), random(5000), "four.gif", 5}};
        for (const Item& it : items_) {
            const blob_record d{it.id, bytes_of(it.data), static_cast<uint32_t>(it.data.size())};
            const blob_record t{it.id, bytes_of(it.thumb), static_cast<uint32_t>(it.thumb.size())};
            std::string record(260, '\0');
            record.replace(0, it.name.size(), it.name);
            const blob_record n{it.id, bytes_of(record), 260};
            const uint32_t zero[4] = {0, 0, 0, 0};
            // Only item 4 gets class word 1, so expect_items can tell rows apart by class.
            const uint32_t klass[4] = {it.id == 4 ? 1u : 0u, 0, 0, 0};
            ASSERT_EQ(store_put_data(kSlot, &d, 1), 0);
            ASSERT_EQ(store_put_thumbnail(kSlot, &t, 1), 0);
            ASSERT_EQ(store_put_record(kSlot, &n, 1), 0);
            // Size is the data length, the date is 1600000000 + id and hits are id * 10.
            ASSERT_EQ(store_insert_item(kSlot, it.id, zero, 4, static_cast<int32_t>(it.data.size()),
                                        1600000000 + it.id, it.star, it.id * 10, klass, 4, zero, 4),
                      0);
        }
        // A class table with one entry, named Trips, at index 0 with id kLabelIdBase, stored under
        // kKeyClassTable.
        label_table classes{};
        label_table_init(&classes);
        classes.entries[0].id = kLabelIdBase;
        std::memcpy(classes.entries[0].name, "Trips", 5);
        classes.entries[0].checksum = name_checksum("Trips", 5);
        classes.used = 1;
        const blob_record c{kKeyClassTable, reinterpret_cast<uint8_t*>(&classes), sizeof classes};
        ASSERT_EQ(store_put_record(kSlot, &c, 1), 0);
        // Six advances take the counter from 1 to 7, past the last id 4; expect_items requires 7.
        for (int k = 0; k < 6; ++k) ASSERT_EQ(store_advance_item_id(kSlot), 0);
        ASSERT_EQ(store_close(kSlot), 0);
    }

    // Opens p with password and checks every piece of every item.
    void expect_items(const std::string& p, const std::string& password) {
        ASSERT_EQ(
            store_open(p.c_str(), kSlot, password.data(), static_cast<int32_t>(password.size())),
            0);
        EXPECT_EQ(store_next_item_id(kSlot), 7);
        int32_t count = 0;
        // Range 0 to 100 with limit 100 returns the three rows in id order, the same order as
        // items_.
        query_result* rows = store_query_range(kSlot, 0, 100, 100, &count);
        ASSERT_NE(rows, nullptr);
        ASSERT_EQ(count, 3);
        for (size_t k = 0; k < items_.size(); ++k) {
            const Item& it = items_[k];
            SCOPED_TRACE(it.name);
            EXPECT_EQ(rows->items[k].id, it.id);
            EXPECT_EQ(rows->items[k].star, it.star);
            EXPECT_EQ(rows->items[k].hits, it.id * 10);
            EXPECT_EQ(rows->items[k].classes[0], it.id == 4 ? 1u : 0u);
            uint8_t* buffer = nullptr;
            uint32_t length = 0;
            ASSERT_EQ(store_get_data(kSlot, it.id, &buffer, &length), 0);
            // Data and thumbnails come back padded, so they are compared with padded copies.
            EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), length), padded(it.data));
            store_free_buffer(buffer);
            ASSERT_EQ(store_get_thumbnail(kSlot, it.id, &buffer, &length), 0);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), length), padded(it.thumb));
            store_free_buffer(buffer);
            blob_record* name = store_get_record(kSlot, it.id);
            ASSERT_NE(name, nullptr);
            // The record holds zeros after the name, so the C-string comparison stops at the
            // name's end.
            EXPECT_STREQ(reinterpret_cast<const char*>(name->data), it.name.c_str());
            store_free_record(name);
        }
        store_free_result(rows);
        blob_record* classes = store_get_record(kSlot, kKeyClassTable);
        ASSERT_NE(classes, nullptr);
        ASSERT_EQ(classes->length, sizeof(label_table));
        // Reads five bytes at offset 32 + 8 = 40 in the stored table, where the test expects the
        // name given to entry 0.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(classes->data) + 32 + 8, 5), "Trips");
        store_free_record(classes);
        ASSERT_EQ(store_close(kSlot), 0);
    }

    // Sorted names of everything in the test folder. A test can then require that photos.db is the
    // only entry after a change.
    std::vector<std::string> folder_entries() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            names.push_back(e.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    std::vector<Item> items_;
};

// The request points into its arguments, which must outlive it.
rekey_request request(const std::string& p, const std::string& old_pw, const std::string& new_pw,
                      const std::vector<uint32_t>& ids) {
    // Sets only path, passwords and cipher ids; callers add progress or replace cipher_count
    // afterwards.
    rekey_request q;
    q.path = p.c_str();
    q.old_password = old_pw.data();
    q.old_length = static_cast<int32_t>(old_pw.size());
    q.new_password = new_pw.data();
    q.new_length = static_cast<int32_t>(new_pw.size());
    q.cipher_ids = ids.data();
    q.cipher_count = static_cast<int32_t>(ids.size());
    return q;
}

// Every chain of one and two ciphers in turn, starting and ending plain:
// each step deciphers with the last chain and enciphers with the next.
TEST_F(Rekey, EveryChainOfOneAndTwoCiphersAndBackToPlain) {
    // Thirteen steps: three single ciphers, nine ordered pairs (including each cipher twice over),
    // then plain.
    const std::string p = path("photos.db");
    fill(p, kStorePlain, "", nullptr, 0);
    const uint32_t all[] = {ENDEC_RIJNDAEL, ENDEC_CAMELLIA, ENDEC_TWOFISH};
    std::vector<std::vector<uint32_t>> chains;
    for (uint32_t a : all) chains.push_back({a});
    for (uint32_t a : all) {
        for (uint32_t b : all) chains.push_back({a, b});
    }
    chains.push_back({});  // plain again
    // The first step starts from a plain file, which the test expects to accept this arbitrary old
    // password.
    std::string old_pw = "anything";
    for (size_t k = 0; k < chains.size(); ++k) {
        SCOPED_TRACE(k);
        // Each enciphered step gets a password of its own, such as pass-3-word; the plain step
        // gets an empty one.
        const std::string new_pw = chains[k].empty() ? "" : "pass-" + std::to_string(k) + "-word";
        const rekey_outcome out = store_rekey(request(p, old_pw, new_pw, chains[k]));
        ASSERT_EQ(out.result, 0);
        EXPECT_EQ(folder_entries(), std::vector<std::string>{"photos.db"});
        uint32_t ids[kEndecMaxStages];
        // The ids are read from the closed file. Their count equals the chain length, which is 0
        // for plain.
        ASSERT_EQ(store_file_cipher_ids(p.c_str(), ids, kEndecMaxStages),
                  static_cast<int32_t>(chains[k].size()));
        EXPECT_EQ(std::vector<uint32_t>(ids, ids + chains[k].size()), chains[k]);
        expect_items(p, chains[k].empty() ? "x" : new_pw);
        // Only when the previous step was enciphered is the previous password checked to be
        // refused now.
        if (!chains[k].empty() && old_pw != "anything") {
            EXPECT_EQ(
                store_open(p.c_str(), kSlot, old_pw.data(), static_cast<int32_t>(old_pw.size())),
                kStoreWrongPassword);
        }
        // This step's password becomes the next step's old one.
        old_pw = chains[k].empty() ? "anything" : new_pw;
    }
}

TEST_F(Rekey, KeepsTheChainWhenOnlyThePasswordChanges) {
    const std::string p = path("photos.db");
    fill(p, kStoreEnciphered, "old password", testing::kCamelliaTwofish, 2);
    const std::string old_pw = "old password";
    const std::string new_pw = "new password!";
    const std::vector<uint32_t> none;
    rekey_request q = request(p, old_pw, new_pw, none);
    // kRekeyKeepChain in place of a count keeps Camellia then Twofish while only the password
    // changes.
    q.cipher_count = kRekeyKeepChain;
    ASSERT_EQ(store_rekey(q).result, 0);
    uint32_t ids[kEndecMaxStages];
    ASSERT_EQ(store_file_cipher_ids(p.c_str(), ids, kEndecMaxStages), 2);
    EXPECT_EQ(ids[0], ENDEC_CAMELLIA);
    EXPECT_EQ(ids[1], ENDEC_TWOFISH);
    expect_items(p, "new password!");
    EXPECT_EQ(store_open(p.c_str(), kSlot, "old password", 12), kStoreWrongPassword);
}

TEST_F(Rekey, KeepsPermissionsOfTheOldFile) {
    const std::string p = path("photos.db");
    fill(p, kStoreEnciphered, "old password", testing::kRijndaelOnly, 1);
    // The mode 0640 set here must survive the change of chain and password.
    ASSERT_EQ(::chmod(p.c_str(), 0640), 0);
    const std::string old_pw = "old password";
    const std::string new_pw = "new password";
    const std::vector<uint32_t> twofish = {ENDEC_TWOFISH};
    ASSERT_EQ(store_rekey(request(p, old_pw, new_pw, twofish)).result, 0);
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file
    // type.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Each failure leaves the file byte for byte as it was and nothing beside it.
TEST_F(Rekey, FailuresLeaveTheOldFileAlone) {
    const std::string p = path("photos.db");
    fill(p, kStoreEnciphered, "old password", testing::kRijndaelOnly, 1);
    // Snapshot that every failing case must leave unchanged.
    const std::string before = read_bytes(p);
    struct Case {
        const char* why;
        rekey_request q;
        int32_t result;
    };
    const std::string wrong = "not the password";
    const std::string old_pw = "old password";
    const std::string new_pw = "new password";
    // A 33-byte new password is refused, and so is an empty one when a cipher is requested.
    const std::string too_long(33, 'x');
    const std::string empty;
    const std::string missing = path("missing.db");
    const std::vector<uint32_t> unknown = {0x777};
    const std::vector<uint32_t> camellia = {ENDEC_CAMELLIA};
    int calls = 0;
    rekey_request cancelled = request(p, old_pw, new_pw, camellia);
    // Returns true for calls 1 and 2 and false for call 3, so the change stops at its third
    // progress report and calls ends at 3.
    cancelled.progress = [&](int64_t, int64_t) { return ++calls < 3; };
    rekey_request late_cancel = request(p, old_pw, new_pw, camellia);
    int late_calls = 0;
    // Stops in the checking pass, after the whole copy was written.
    late_cancel.progress = [&](int64_t done, int64_t total) {
        ++late_calls;
        // Returns false only once done reaches total. Even a cancel that late must leave the file
        // unchanged.
        return done < total;
    };
    const Case cases[] = {
        {"wrong old password", request(p, wrong, new_pw, camellia), kStoreWrongPassword},
        {"new password too long", request(p, old_pw, too_long, camellia), kStoreFailed},
        {"no new password", request(p, old_pw, empty, camellia), kStoreFailed},
        {"unknown cipher", request(p, old_pw, new_pw, unknown), kStoreFailed},
        {"cancelled while copying", cancelled, kStoreCancelled},
        {"cancelled while checking", late_cancel, kStoreCancelled},
        {"no such file", request(missing, old_pw, new_pw, camellia), kStoreCannotOpen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // All cases run against the same file. Unchanged bytes and a lone folder entry after each
        // one show nothing was written or left behind.
        EXPECT_EQ(store_rekey(c.q).result, c.result);
        EXPECT_EQ(read_bytes(p), before);
        EXPECT_EQ(folder_entries(), std::vector<std::string>{"photos.db"});
    }
    // The late cancel came only after more than six progress reports.
    EXPECT_EQ(calls, 3);
    EXPECT_GT(late_calls, 6);
    // After all these failures, the old password still opens every item intact.
    expect_items(p, old_pw);
}

TEST_F(Rekey, DamagedBlobStopsTheChange) {
    const std::string p = path("photos.db");
    fill(p, kStoreEnciphered, "old password", testing::kRijndaelOnly, 1);
    {
        // A data blob whose length is not whole cipher blocks.
        SqlConnection c;
        c.open(p.c_str());
        const std::string odd(40, 'x');
        const blob_record row{9, bytes_of(odd), 40};
        // Writes the row straight into the data table through the connection rather than the
        // store, under key 9, which no item uses.
        ASSERT_EQ(table_blob_insert(&c, kDataTable, &row, 1), 0);
    }
    const std::string before = read_bytes(p);
    const std::string old_pw = "old password";
    const std::string new_pw = "new password";
    const std::vector<uint32_t> camellia = {ENDEC_CAMELLIA};
    const rekey_outcome out = store_rekey(request(p, old_pw, new_pw, camellia));
    // The change reports kStoreDamaged and names key 9, leaving file and folder as they were.
    EXPECT_EQ(out.result, kStoreDamaged);
    EXPECT_EQ(out.damaged_key, 9);
    EXPECT_EQ(read_bytes(p), before);
    EXPECT_EQ(folder_entries(), std::vector<std::string>{"photos.db"});
}

// A process killed in the middle of the change: the watcher removes the
// half-written file, the old one is whole.
TEST_F(Rekey, KilledProcessLeavesNothingBehind) {
    const std::string p = path("photos.db");
    fill(p, kStoreEnciphered, "old password", testing::kRijndaelOnly, 1);
    const std::string before = read_bytes(p);
    // Orphans (the watcher) come back to this process, which can wait for them.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);
    // The change is killed at progress report 1, 4 and 9 in turn, one child each.
    for (int kill_at : {1, 4, 9}) {
        SCOPED_TRACE(kill_at);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        // Only the child runs the change, so the kill ends the child and not the test.
        if (child == 0) {
            const std::string old_pw = "old password";
            const std::string new_pw = "new password";
            const std::vector<uint32_t> ids = {ENDEC_TWOFISH};
            rekey_request q = request(p, old_pw, new_pw, ids);
            q.progress = [&](int64_t done, int64_t) {
                // SIGKILL cannot be caught, so the child process gets no chance to clean up.
                if (done == kill_at) raise(SIGKILL);
                return true;
            };
            (void)store_rekey(q);
            // If the change ends before the kill point, _exit leaves the child without running the
            // test framework's exit handlers.
            _exit(0);
        }
        int status = 0;
        // The child must have died from the signal rather than exited.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        // Reaps every remaining descendant until none is left, so the checks below run only after
        // they have all ended.
        while (waitpid(-1, nullptr, 0) > 0) {
        }
        EXPECT_EQ(read_bytes(p), before);
        EXPECT_EQ(folder_entries(), std::vector<std::string>{"photos.db"});
    }
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0), 0);
    expect_items(p, "old password");
}

TEST_F(Rekey, CipherIdsOfAClosedFile) {
    const std::string p = path("photos.db");
    fill(p, kStoreEnciphered, "old password", testing::kCamelliaTwofish, 2);
    uint32_t ids[kEndecMaxStages] = {};
    // Room for one id is too little for a two-cipher chain, and the call fails with -1.
    EXPECT_EQ(store_file_cipher_ids(p.c_str(), ids, 1), -1);
    EXPECT_EQ(store_file_cipher_ids(p.c_str(), ids, kEndecMaxStages), 2);
    EXPECT_EQ(store_file_cipher_ids(path("missing.db").c_str(), ids, kEndecMaxStages), -1);
    // Asking about a missing file does not create it.
    EXPECT_FALSE(std::filesystem::exists(path("missing.db")));
    testing::write_bytes(path("text.db"), "not a database at all");
    // A file that is not a database also gives -1.
    EXPECT_EQ(store_file_cipher_ids(path("text.db").c_str(), ids, kEndecMaxStages), -1);
}

}  // namespace
}  // namespace lorvex
