// Crash safety: a worker process adds, copies and deletes items in two
// databases (one plain, one enciphered) and is killed at a random moment,
// again and again. After every kill both files open, lorvex-db verify finds
// nothing wrong, every item is whole or absent, and every change the worker
// reported as done is there. LORVEX_KILLS sets the number of kills (the
// long run, labelled "long", makes 1,000).
#include <gtest/gtest.h>

#include <QImage>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "census.h"
#include "child_process.h"
#include "endec_subsys/endec.h"
#include "engine/codec.h"
#include "engine/picture_fixtures.h"
#include "store/store.h"
#include "support/temp_dir.h"

namespace lorvex::testing {
namespace {

constexpr char kPassword[] = "kill-test-password";
constexpr int kDefaultKills = 20;
// Kills land anywhere from the worker's start to this long after it.
constexpr int kLongestLifeMs = 700;
constexpr int kCreateKills = 40;
// Creates are killed anywhere in their first this many milliseconds (a
// create takes about half of it here).
constexpr int kCreateLifeMs = 350;

int kills_wanted() {
    const char* text = std::getenv("LORVEX_KILLS");
    const int kills = text != nullptr ? std::atoi(text) : 0;
    return kills > 0 ? kills : kDefaultKills;
}

// Noise, so the encoded picture spans many database pages.
QImage noise(int width, int height, uint32_t seed) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            seed = seed * 1103515245u + 12345u;
            image.setPixel(x, y, qRgb(seed >> 24, seed >> 16, seed >> 8));
        }
    }
    return image;
}

class KillTest : public ::testing::Test {
  protected:
    void SetUp() override {
        store_init();
        paths_[0] = dir_.file("a.db");
        paths_[1] = dir_.file("b.db");
        const uint32_t ciphers[] = {ENDEC_RIJNDAEL, ENDEC_CAMELLIA};
        ASSERT_EQ(store_create(paths_[0].c_str(), 20, kStorePlain, nullptr, 0, nullptr, 0, 0), 0);
        ASSERT_EQ(store_close(20), 0);
        ASSERT_EQ(store_create(paths_[1].c_str(), 20, kStoreEnciphered, kPassword,
                               static_cast<int32_t>(sizeof kPassword - 1), ciphers, 2, 0),
                  0);
        ASSERT_EQ(store_close(20), 0);
        const std::string folder = dir_.file("pictures");
        dir_.write("pictures/.keep", "");
        ASSERT_TRUE(write_picture(folder + "/small.png", two_halves(40, 30), kFormatPng));
        ASSERT_TRUE(write_picture(folder + "/small.gif", two_halves(31, 17), kFormatGif));
        ASSERT_TRUE(write_picture(folder + "/large.jpg", noise(640, 480, 7), kFormatJpeg));
        ASSERT_TRUE(write_picture(folder + "/large.bmp", noise(300, 200, 9), kFormatBmp));
        std::remove((folder + "/.keep").c_str());
    }

    TempDir dir_;
    std::string paths_[2];
};

TEST_F(KillTest, EveryItemIsWholeOrAbsentAfterAKillAnywhere) {
    const int kills = kills_wanted();
    std::mt19937 random(20240611);
    // What the worker reported last about each (slot, id): true present.
    // An item being deleted when the worker died is left out.
    std::map<std::pair<int32_t, int32_t>, bool> reported;
    int changes = 0;
    int busy_kills = 0;  // kills of a worker that had begun changing things
    for (int k = 0; k < kills; ++k) {
        SCOPED_TRACE("kill " + std::to_string(k + 1));
        {
            ChildProcess worker(
                crash_worker_path(),
                {paths_[0], paths_[1], dir_.file("pictures"), std::to_string(random())},
                {std::string("LORVEX_PASSWORD=") + kPassword});
            ASSERT_TRUE(worker.started());
            std::this_thread::sleep_for(
                std::chrono::microseconds(random() % (kLongestLifeMs * 1000)));
            worker.kill();
            EXPECT_EQ(worker.wait(), 128 + 9) << "the worker died of something else";
            std::istringstream lines(worker.output());
            std::string what;
            int32_t slot = 0;
            int32_t id = 0;
            int here = 0;
            while (lines >> what >> slot >> id) {
                if (what == "deleting") {
                    // Gone or not, until a report says which.
                    reported.erase({slot, id});
                    continue;
                }
                reported[{slot, id}] = what != "delete";
                ++here;
            }
            changes += here;
            busy_kills += here > 0 ? 1 : 0;
        }
        for (int32_t slot = 0; slot < 2; ++slot) {
            const ItemCensus census = take_census(paths_[slot], kPassword);
            ASSERT_TRUE(census.opened) << paths_[slot] << " no longer opens";
            ASSERT_EQ(census.partial(), "") << paths_[slot] << " holds half items";
            for (const auto& [key, present] : reported) {
                if (key.first != slot) continue;
                const auto found = census.pieces.find(key.second);
                EXPECT_EQ(found != census.pieces.end(), present)
                    << "slot " << slot << " item " << key.second << " was reported "
                    << (present ? "added" : "deleted");
            }
            std::string out;
            EXPECT_EQ(run_db_tool({"verify", paths_[slot]}, kPassword, &out), 0) << out;
        }
        if (HasFatalFailure()) return;
    }
    std::printf(
        "[ figures  ] %d kills, %d of them after a change, %d changes reported, "
        "every item whole or absent\n",
        kills, busy_kills, changes);
}

// A create killed part-way once left a stub that create and info refused
// until it was removed by hand. The new database appears whole or not at
// all now: after a kill at any moment the path holds nothing or a whole,
// empty database, and nothing else is left in its folder.
TEST(CreateKillTest, ACreateKilledAnywhereLeavesNothingOrAWholeDatabase) {
    TempDir dir;
    const std::string folder = dir.file("made");
    dir.write("made/.keep", "");
    std::remove((folder + "/.keep").c_str());
    const std::string path = folder + "/new.db";
    std::mt19937 random(77);
    int whole = 0;
    int nothing = 0;
    for (int k = 0; k < kCreateKills; ++k) {
        SCOPED_TRACE("kill " + std::to_string(k + 1));
        {
            ChildProcess create(db_tool_path(),
                                {"create", path, "--cipher", "rijndael", "--cipher", "twofish"},
                                {std::string("LORVEX_PASSWORD=") + kPassword});
            ASSERT_TRUE(create.started());
            std::this_thread::sleep_for(
                std::chrono::microseconds(random() % (kCreateLifeMs * 1000)));
            create.kill();
            (void)create.wait();
        }
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            names.push_back(entry.path().filename().string());
        }
        if (names.empty()) {
            ++nothing;
            continue;
        }
        ASSERT_EQ(names, std::vector<std::string>{"new.db"}) << "something else was left";
        const ItemCensus census = take_census(path, kPassword);
        ASSERT_TRUE(census.opened) << "a stub was left at the path";
        EXPECT_EQ(census.next_id, 1);
        ++whole;
        ASSERT_EQ(std::remove(path.c_str()), 0);
    }
    std::printf("[ figures  ] %d creates killed: %d left nothing, %d a whole database\n",
                kCreateKills, nothing, whole);
}

}  // namespace
}  // namespace lorvex::testing
