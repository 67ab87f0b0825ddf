// The preloader thread against a decoder that can be held mid-decode.
#include "shell/preloader.h"

#include <gtest/gtest.h>

#include <QImage>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "shell/doc_fakes.h"
#include "shell/picture_decoder.h"
#include "support/temp_dir.h"

namespace lorvex {
namespace {

using testing::current_name;
using testing::HeldDecoder;
using testing::RecordingWindows;

// Builds a file reference from a path. The bytes are copied with no terminator, so readers must go
// by path_length.
PictureRef file_ref(const std::string& path) {
    PictureRef ref;
    ref.valid = 1;
    ref.kind = kRefFile;
    std::memcpy(ref.path, path.data(), path.size());
    ref.path_length = static_cast<int32_t>(path.size());
    return ref;
}

// Each test gets its own temporary folder, workspace, recording windows, held decoder, mailbox and
// cache, plus a preloader thread that is already started. The initializer list reads dir_,
// workspace_ and held_ while it builds later members, which works only because the members are
// declared in that order. cache_ and mailbox_ come before preloader_, so they exist before the
// thread gets their addresses and are destroyed after it.
class PreloaderTest : public ::testing::Test {
  protected:
    PreloaderTest()
        : workspace_(dir_.path()),
          windows_(&workspace_),
          held_([](const PictureRef& ref, QImage* picture, std::string* error) {
              // The held decoder wraps the real DecodePicture, so the tests decode actual files
              // and a text file fails.
              return DecodePicture(nullptr, ref, picture, error);
          }),
          preloader_(&cache_, &mailbox_, held_.decoder()) {
        // The windows are set before start, so the thread has them from its first request.
        preloader_.set_windows(&windows_);
        EXPECT_EQ(preloader_.start(), 0);
    }

    // p<n>.png, n + 1 pixels wide, so a decoded picture tells its file.
    std::string picture_file(int n) {
        const std::string path = dir_.file("p" + std::to_string(n) + ".png");
        // A width of n + 1 keeps every width above zero; p0.png is 1 pixel wide, which the first
        // test checks after the decode.
        QImage image(n + 1, 2, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        EXPECT_TRUE(image.save(QString::fromStdString(path), "PNG"));
        return path;
    }

    // Only paths are stored in the request, so a named file need not exist until it is decoded.
    PreloadRequest request(int current, std::vector<int> neighbours) {
        PreloadRequest r;
        r.live = 1;
        r.current = file_ref(path_of(current));
        r.neighbour_count = static_cast<int32_t>(neighbours.size());
        for (size_t i = 0; i < neighbours.size(); ++i) {
            r.neighbours[i] = file_ref(path_of(neighbours[i]));
        }
        return r;
    }

    // This must name files exactly as picture_file does, because the cache and the decoder's log
    // are matched against these paths.
    std::string path_of(int n) { return dir_.file("p" + std::to_string(n) + ".png"); }

    // A failing ASSERT here returns only from post, not from the test that called it.
    void post(const PreloadRequest& r) { ASSERT_EQ(preloader_.post(&r), 0); }

    // Compares the bare file name, such as "p0.png", not the full path.
    bool wait_current(const std::string& name) {
        return windows_.wait_until([&] { return current_name(&cache_) == name; });
    }
    bool wait_asked(size_t count) { return held_.wait_asked(count); }

    testing::TempDir dir_;
    Workspace workspace_;
    RecordingWindows windows_;
    HeldDecoder held_;
    RequestMailbox mailbox_;
    PictureCache cache_;
    PreloaderThread preloader_;
};

TEST_F(PreloaderTest, DecodesTheCurrentPictureThenItsNeighbours) {
    for (int n = 0; n < 3; ++n) picture_file(n);
    post(request(0, {1, 2}));
    // The current picture is decoded first and its neighbours follow in order, so once p2 is
    // cached all three have been asked for.
    ASSERT_TRUE(wait_current("p0.png"));
    ASSERT_TRUE(windows_.wait_until([&] { return cache_.find(file_ref(path_of(2))) >= 0; }));
    EXPECT_EQ(held_.asked(), (std::vector<std::string>{"p0.png", "p1.png", "p2.png"}));
    EXPECT_GE(cache_.find(file_ref(path_of(1))), 0);
    {
        // The block ends this CurrentPicture before the remaining checks run; a width of 1 shows
        // it is p0.
        CurrentPicture current(&cache_);
        ASSERT_NE(current.picture(), nullptr);
        EXPECT_EQ(current.picture()->width(), 1);
    }
    EXPECT_GE(windows_.picture_repaints(), 1);
    EXPECT_TRUE(windows_.reports().empty());
}

TEST_F(PreloaderTest, TenQuickRequestsDuringADecodeDecodeOnlyTheFirstAndTheLast) {
    for (int n = 1; n <= 12; ++n) picture_file(n);
    // Holding the decoder keeps the first decode running while nine more requests arrive.
    held_.hold();
    post(request(1, {2, 3}));
    ASSERT_TRUE(wait_asked(1));  // the first decode is running
    for (int n = 2; n <= 10; ++n) post(request(n, {n + 1, n + 2}));
    held_.let_go();

    ASSERT_TRUE(wait_current("p10.png"));
    // Four asks are expected: p1 from before the release, then p10 and its neighbours p11 and p12.
    ASSERT_TRUE(windows_.wait_until([&] { return held_.asked().size() >= 4; }));
    // The tenth request's neighbours follow; pictures 2 to 9 never decode.
    EXPECT_EQ(held_.asked(), (std::vector<std::string>{"p1.png", "p10.png", "p11.png", "p12.png"}));
}

TEST_F(PreloaderTest, ACachedNeighbourBecomesCurrentWithoutDecoding) {
    for (int n = 0; n < 3; ++n) picture_file(n);
    post(request(0, {1, 2}));
    ASSERT_TRUE(windows_.wait_until([&] { return cache_.find(file_ref(path_of(2))) >= 0; }));
    // The slots are read before the second request so that the test can watch those same slots
    // change state.
    const int neighbour_slot = cache_.find(file_ref(path_of(1)));
    const int former_slot = cache_.find(file_ref(path_of(0)));
    const int repaints = windows_.picture_repaints();

    post(request(1, {}));
    ASSERT_TRUE(wait_current("p1.png"));
    ASSERT_TRUE(windows_.wait_until([&] { return windows_.picture_repaints() > repaints; }));
    // There are still three decodes: p1 became current from its cached slot, and p0's slot was
    // freed.
    EXPECT_EQ(held_.asked().size(), 3u);
    EXPECT_EQ(cache_.snapshot(neighbour_slot).state, kSlotCurrent);
    EXPECT_EQ(cache_.snapshot(former_slot).state, kSlotUnused);
}

TEST_F(PreloaderTest, WithSlotsOneAndTwoBusyTheOldestOtherStampGoesEvenSlotZero) {
    for (int n = 0; n < 5; ++n) picture_file(n);
    // 0 -> slot 2 (stamp 0), 1 -> slot 1 (stamp 1), 2 -> slot 0 (stamp 2).
    post(request(0, {1, 2}));
    // p2 is the last of the three decodes, so its landing in slot 0 means that the first pass is
    // done.
    ASSERT_TRUE(windows_.wait_until([&] { return cache_.find(file_ref(path_of(2))) == 0; }));
    // 1 becomes current from the cache; 3 takes slot 2 (stamp 3), the last
    // of slots 1 and 2 that was not needed.
    post(request(1, {2, 3}));
    ASSERT_TRUE(windows_.wait_until([&] { return cache_.find(file_ref(path_of(3))) == 2; }));
    // Slot 1 (current, the oldest stamp) and slot 2 (neighbour) are busy: 4
    // evicts slot 0, the oldest of the slots that are not current.
    post(request(4, {}));
    ASSERT_TRUE(wait_current("p4.png"));
    // p4 takes slot 0 and pushes p2 out, while p1 stays in slot 1 and p3 in slot 2.
    EXPECT_EQ(cache_.find(file_ref(path_of(4))), 0);
    EXPECT_LT(cache_.find(file_ref(path_of(2))), 0);
    EXPECT_EQ(cache_.find(file_ref(path_of(1))), 1);
    EXPECT_EQ(cache_.find(file_ref(path_of(3))), 2);
    // p1 appears only once, because its second use came from the cache.
    EXPECT_EQ(held_.asked(),
              (std::vector<std::string>{"p0.png", "p1.png", "p2.png", "p3.png", "p4.png"}));
}

TEST_F(PreloaderTest, AnUndecodableFileIsReportedOnceAndThePreviousPictureStays) {
    picture_file(0);
    dir_.write("broken.png", "this is not a picture");
    post(request(0, {}));
    ASSERT_TRUE(wait_current("p0.png"));

    PreloadRequest bad;
    bad.live = 1;
    // The file holds text, so the real decoder fails on it.
    bad.current = file_ref(dir_.file("broken.png"));
    post(bad);
    ASSERT_TRUE(windows_.wait_until([&] { return !windows_.reports().empty(); }));
    // Let the thread finish its pass: it goes back to sleep after the report.
    ASSERT_TRUE(windows_.wait_until([&] { return windows_.picture_repaints() >= 2; }));
    EXPECT_EQ(windows_.reports().size(), 1u);
    EXPECT_FALSE(windows_.reports()[0].empty());
    EXPECT_EQ(current_name(&cache_), "p0.png");
    // The failed file leaves no slot in the cache.
    EXPECT_LT(cache_.find(bad.current), 0);
}

TEST_F(PreloaderTest, ANeighbourThatFailsIsPassedOverQuietly) {
    picture_file(0);
    dir_.write("broken.png", "not a picture either");
    PreloadRequest r = request(0, {});
    // The count is set after the request is built, so that its only neighbour is the broken file.
    r.neighbour_count = 1;
    r.neighbours[0] = file_ref(dir_.file("broken.png"));
    post(r);
    ASSERT_TRUE(wait_current("p0.png"));
    // Two asks: p0, then the broken neighbour, which was tried.
    ASSERT_TRUE(wait_asked(2));
    // A later request proves the neighbour pass has ended.
    picture_file(1);
    post(request(1, {}));
    ASSERT_TRUE(wait_current("p1.png"));
    EXPECT_TRUE(windows_.reports().empty());
}

TEST_F(PreloaderTest, StopsWhileADecodeRuns) {
    picture_file(0);
    picture_file(1);
    held_.hold();
    post(request(0, {1}));
    ASSERT_TRUE(wait_asked(1));
    // stop runs on its own thread, because the held decode has not finished yet.
    std::thread stopper([&] { preloader_.stop(); });
    // stop_requested turns true before the decode is released, so the stop was already under way.
    EXPECT_TRUE(windows_.wait_until([&] { return preloader_.stop_requested(); }));
    held_.let_go();
    stopper.join();
    EXPECT_FALSE(preloader_.running());
    // The decode that ran was completed; nothing after it was started.
    EXPECT_EQ(held_.asked(), (std::vector<std::string>{"p0.png"}));
    // After the stop, posting a null request gives -1.
    EXPECT_EQ(preloader_.post(nullptr), -1);
}

TEST_F(PreloaderTest, ARequestThatIsNotLiveEndsTheThread) {
    PreloadRequest end;  // live 0
    post(end);
    // The thread ends without asking the decoder for anything.
    ASSERT_TRUE(windows_.wait_until([&] { return !preloader_.running(); }));
    EXPECT_TRUE(held_.asked().empty());
}

TEST(PreloaderStart, RefusesASecondStartAndStopsTwice) {
    PictureCache cache;
    RequestMailbox mailbox;
    // No windows are set, and the decoder returns 0 without touching the picture; only start and
    // stop are under test.
    PreloaderThread preloader(&cache, &mailbox,
                              [](const PictureRef&, QImage*, std::string*) { return 0; });
    ASSERT_EQ(preloader.start(), 0);
    EXPECT_TRUE(preloader.running());
    EXPECT_EQ(preloader.start(), -1);
    preloader.stop();
    preloader.stop();
    EXPECT_FALSE(preloader.running());
}

// A database that closes while one of its pictures decodes: the finished
// decode is not kept, so nothing of the closed database stays in the cache.
TEST(PreloaderDatabaseClose, APictureDecodedWhileItsDatabaseClosesIsNotKept) {
    testing::TempDir dir;
    Workspace workspace(dir.path());
    RecordingWindows windows(&workspace);
    PictureCache cache;
    RequestMailbox mailbox;
    // This decoder makes an 8 by 8 red picture and returns 1 without reading anything.
    HeldDecoder held([](const PictureRef&, QImage* picture, std::string*) {
        *picture = QImage(8, 8, QImage::Format_RGB32);
        picture->fill(Qt::red);
        return 1;
    });
    PreloaderThread preloader(&cache, &mailbox, held.decoder());
    preloader.set_windows(&windows);
    ASSERT_EQ(preloader.start(), 0);

    PreloadRequest r;
    r.live = 1;
    r.current.valid = 1;
    r.current.kind = kRefDatabase;
    // Slot 2 and item 7 show up later as the current name "2:7".
    r.current.db_slot = 2;
    r.current.item_id = 7;
    held.hold();
    ASSERT_EQ(preloader.post(&r), 0);
    ASSERT_TRUE(held.wait_asked(1));
    // The cache drops the database pictures while the decode is still held, so the picture that
    // finishes afterwards must not be stored.
    cache.drop_database_pictures();
    int repaints = windows.picture_repaints();
    held.let_go();
    // A repaint marks the end of the pass, even though nothing was kept.
    ASSERT_TRUE(windows.wait_until([&] { return windows.picture_repaints() > repaints; }));
    EXPECT_LT(cache.find(r.current), 0);
    EXPECT_EQ(current_name(&cache), "");

    // Open again and asked again: decoded and kept.
    repaints = windows.picture_repaints();
    // let_go was already called, so this second request decodes without waiting.
    ASSERT_EQ(preloader.post(&r), 0);
    ASSERT_TRUE(windows.wait_until([&] { return windows.picture_repaints() > repaints; }));
    EXPECT_EQ(current_name(&cache), "2:7");
    preloader.stop();
}

}  // namespace
}  // namespace lorvex
