// lorvex-db rekey killed at random moments, again and again: afterwards the
// database opens with the old password or with the new one, every item is
// whole under it, and nothing else is left in the folder. Long: run with
// ctest -L long.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "endec_subsys/endec.h"
#include "store/store.h"
#include "support/temp_dir.h"
#include "tool_runner.h"

namespace lorvex::testing {
namespace {

// The store slot used for every open of the test databases; make_database and check_database each
// close it before returning.
constexpr int32_t kSlot = 9;
constexpr int kItems = 80;
// The number of killed rekey runs, each on a fresh copy of the original database.
constexpr int kKills = 60;
const std::string kOldPassword = "old horse battery";
const std::string kNewPassword = "x7Rq0VvY1dMoR4bB";

// The content of item id: the same bytes on every call.
std::string content_of(int32_t id, size_t size) {
    // Seeded from id alone, so the same id always gives the same bytes; the negative ids used for
    // thumbnails give other sequences.
    std::mt19937 rng(static_cast<uint32_t>(id) * 2654435761u);
    std::string s(size, '\0');
    for (char& c : s) c = static_cast<char>(rng() & 0xff);
    return s;
}

std::string padded(std::string s) {
    // Rounds the length up to a multiple of 64 with zero bytes, the form in which check_database
    // expects data back: 100000 bytes become 100032.
    s.resize((s.size() + 63) / 64 * 64, '\0');
    return s;
}

uint8_t* bytes_of(const std::string& s) {
    // Views the string's bytes as uint8_t* for the blob records.
    return reinterpret_cast<uint8_t*>(const_cast<char*>(s.data()));
}

size_t data_size(int32_t id) {
    // Sizes differ per item: item 1 has 101237 bytes and item 80 has 198960.
    return 100000 + static_cast<size_t>(id) * 1237;
}

void make_database(const std::string& path) {
    // Created with one cipher stage under kOldPassword; the rekey runs change it to two stages and
    // kNewPassword.
    const uint32_t ids[] = {ENDEC_RIJNDAEL};
    ASSERT_EQ(store_create(path.c_str(), kSlot, kStoreEnciphered, kOldPassword.data(),
                           static_cast<int32_t>(kOldPassword.size()), ids, 1, 0),
              0);
    for (int32_t id = 1; id <= kItems; ++id) {
        const std::string data = content_of(id, data_size(id));
        const std::string thumb = content_of(-id, 3000);
        const blob_record d{id, bytes_of(data), static_cast<uint32_t>(data.size())};
        const blob_record t{id, bytes_of(thumb), static_cast<uint32_t>(thumb.size())};
        const uint32_t zero[4] = {0, 0, 0, 0};
        // One transaction per item, so its data, thumbnail, item row and id advance are committed
        // together.
        StoreTransaction txn(kSlot);
        ASSERT_TRUE(txn.active());
        ASSERT_EQ(store_put_data(kSlot, &d, 1), 0);
        ASSERT_EQ(store_put_thumbnail(kSlot, &t, 1), 0);
        ASSERT_EQ(store_insert_item(kSlot, id, zero, 4, static_cast<int32_t>(data.size()), 0, 0, 0,
                                    zero, 4, zero, 4),
                  0);
        ASSERT_EQ(store_advance_item_id(kSlot), 0);
        ASSERT_EQ(txn.commit(), 0);
    }
    ASSERT_EQ(store_close(kSlot), 0);
}

// Which password opens path (1 old, 2 new, 0 neither), after checking that
// every item is whole under it.
int check_database(const std::string& path) {
    int which = 0;
    // The old password is tried first; if neither opens the file the test fails and 0 is returned
    // without reading any item.
    if (store_file_check_password(path.c_str(), kOldPassword.data(),
                                  static_cast<int32_t>(kOldPassword.size())) == 0) {
        which = 1;
    } else if (store_file_check_password(path.c_str(), kNewPassword.data(),
                                         static_cast<int32_t>(kNewPassword.size())) == 0) {
        which = 2;
    } else {
        ADD_FAILURE() << "neither password opens the database";
        return 0;
    }
    const std::string& password = which == 1 ? kOldPassword : kNewPassword;
    EXPECT_EQ(
        store_open(path.c_str(), kSlot, password.data(), static_cast<int32_t>(password.size())), 0);
    for (int32_t id = 1; id <= kItems; ++id) {
        uint8_t* buffer = nullptr;
        uint32_t length = 0;
        if (store_get_data(kSlot, id, &buffer, &length) != 0) {
            ADD_FAILURE() << "item " << id << " has no data";
            continue;
        }
        // Each item must come back byte for byte as written, padded to 64 bytes.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), length),
                  padded(content_of(id, data_size(id))))
            << "item " << id;
        store_free_buffer(buffer);
    }
    EXPECT_EQ(store_close(kSlot), 0);
    return which;
}

std::vector<std::string> entries(const std::string& folder) {
    std::vector<std::string> names;
    // The names are sorted so the comparison does not depend on directory order.
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Waits for the tool and every process it left (its watcher comes back to
// this process, which is a subreaper).
void reap_all() {
    // waitpid(-1) takes any child, including orphans handed to this process, and returns -1 once
    // none are left.
    while (waitpid(-1, nullptr, 0) > 0) {
    }
}

TEST(RekeyKill, KilledAnywhereLeavesTheOldOrTheNewDatabaseWholeAndNothingElse) {
    store_init();
    // As a subreaper this test receives the processes a killed tool leaves, so reap_all can wait
    // for them before the files are checked.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);
    TempDir dir;
    const std::string original = dir.file("original.db");
    make_database(original);
    const std::string work = dir.file("work");
    std::filesystem::create_directories(work);
    const std::string db = work + "/photos.db";

    ToolRun run;
    run.args = {"rekey", db, "--cipher", "camellia", "--cipher", "twofish"};
    run.has_password = true;
    run.password = kOldPassword;
    run.has_new_password = true;
    run.new_password = kNewPassword;

    // How long one whole change takes here.
    std::filesystem::copy_file(original, db);
    // An uninterrupted run first gives the time of a whole change and must leave the database
    // under the new password.
    const auto start = std::chrono::steady_clock::now();
    const pid_t first = start_tool(run);
    ASSERT_GT(first, 0);
    int status = 0;
    ASSERT_EQ(waitpid(first, &status, 0), first);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    // Processes left by the tool are reaped even after a clean exit, before the database is read.
    reap_all();
    ASSERT_EQ(check_database(db), 2);

    // Seeded at random, so the kill points differ from run to run.
    std::mt19937 rng(std::random_device{}());
    // A little beyond the whole run, so some kills find it finished.
    std::uniform_int_distribution<int64_t> delay(0, whole.count() * 5 / 4);
    int old_kept = 0;
    int new_whole = 0;
    for (int k = 0; k < kKills; ++k) {
        // Each kill starts again from the original database under the old password.
        std::filesystem::remove(db);
        std::filesystem::copy_file(original, db);
        const pid_t pid = start_tool(run);
        ASSERT_GT(pid, 0);
        // Sleeps a random time from 0 to 5/4 of the whole run: a 400000-microsecond run gives
        // delays of up to 500000.
        std::this_thread::sleep_for(std::chrono::microseconds(delay(rng)));
        ::kill(pid, SIGKILL);
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        reap_all();
        SCOPED_TRACE("kill " + std::to_string(k));
        // Only photos.db may remain in the work folder, with no leftover files beside it.
        EXPECT_EQ(entries(work), std::vector<std::string>{"photos.db"});
        const int which = check_database(db);
        old_kept += which == 1;
        new_whole += which == 2;
    }
    std::printf("%d kills: %d left the old database, %d the new one (a whole run took %lld ms)\n",
                kKills, old_kept, new_whole, static_cast<long long>(whole.count() / 1000));
    // Every kill must leave one of the two whole states, and each state must occur at least once
    // across the random delays.
    EXPECT_EQ(old_kept + new_whole, kKills);
    EXPECT_GT(old_kept, 0);
    EXPECT_GT(new_whole, 0);
    // Turns subreaper status off again so later tests in this process do not adopt orphans.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0), 0);
}

}  // namespace
}  // namespace lorvex::testing
