// Picture preloader: how long a move takes until its picture is current,
// when the picture is already cached as a neighbour and when it must be
// decoded first (a 3000 x 2000 photograph, as a phone takes them).
#include <benchmark/benchmark.h>

#include <QImage>
#include <cstring>
#include <string>
#include <thread>

#include "bench/bench_pictures.h"
#include "shell/picture_cache.h"
#include "shell/picture_decoder.h"
#include "shell/preloader.h"
#include "support/temp_dir.h"

namespace lorvex {
namespace {

// memcpy copies no terminating zero, so path_length alone marks where the copied path ends in
// ref.path.
PictureRef bench_ref(const std::string& path) {
    PictureRef ref;
    ref.valid = 1;
    ref.kind = kRefFile;
    std::memcpy(ref.path, path.data(), path.size());
    ref.path_length = static_cast<int32_t>(path.size());
    return ref;
}

std::string make_photo(const testing::TempDir& dir, const std::string& name) {
    const std::string path = dir.file(name);
    // The seed is the name's length plus its first character: "a.jpg" gives 5 + 97 = 102 and
    // "b.jpg" gives 103, so the two photographs differ; the name must not be empty.
    bench::draw_photo(3000, 2000, static_cast<uint32_t>(name.size() + name[0]))
        .save(QString::fromStdString(path), "JPG", 90);
    return path;
}

// Waits (spinning) until ref is the cache's current picture.
void wait_current(PictureCache* cache, const PictureRef& ref) {
    // Polls without sleeping, so it returns as soon as the slot turns current; a ref that never
    // becomes current keeps it spinning forever.
    while (true) {
        const int slot = cache->find(ref);
        if (slot >= 0 && cache->snapshot(slot).state == kSlotCurrent) return;
        std::this_thread::yield();
    }
}

// Each request names the other picture as its only neighbour, so every timed move asks for a
// picture the previous request left cached.
void BM_PreloaderMoveToCachedNeighbour(benchmark::State& state) {
    testing::TempDir dir;
    const PictureRef a = bench_ref(make_photo(dir, "a.jpg"));
    const PictureRef b = bench_ref(make_photo(dir, "b.jpg"));
    PictureCache cache;
    RequestMailbox mailbox;
    PreloaderThread preloader(&cache, &mailbox, MakePictureDecoder(nullptr));
    if (preloader.start() != 0) {
        state.SkipWithError("preloader did not start");
        return;
    }
    PreloadRequest to_a;
    to_a.live = 1;
    to_a.current = a;
    to_a.neighbour_count = 1;
    to_a.neighbours[0] = b;
    // to_b mirrors to_a: b becomes current and a becomes its neighbour.
    PreloadRequest to_b = to_a;
    to_b.current = b;
    to_b.neighbours[0] = a;
    (void)preloader.post(&to_a);
    wait_current(&cache, a);
    while (cache.find(b) < 0) std::this_thread::yield();
    bool forward = true;
    for (auto _ : state) {
        (void)preloader.post(forward ? &to_b : &to_a);
        wait_current(&cache, forward ? b : a);
        forward = !forward;
    }
}
BENCHMARK(BM_PreloaderMoveToCachedNeighbour)->Unit(benchmark::kMicrosecond);

// No request carries neighbours, so each move decodes a full 3000 x 2000 JPEG before its picture
// turns current.
void BM_PreloaderMoveWithDecode(benchmark::State& state) {
    testing::TempDir dir;
    const PictureRef a = bench_ref(make_photo(dir, "a.jpg"));
    const PictureRef b = bench_ref(make_photo(dir, "b.jpg"));
    PictureCache cache;
    RequestMailbox mailbox;
    PreloaderThread preloader(&cache, &mailbox, MakePictureDecoder(nullptr));
    if (preloader.start() != 0) {
        state.SkipWithError("preloader did not start");
        return;
    }
    bool forward = true;
    for (auto _ : state) {
        // Filling every slot with 1x1 entries is kept out of the measured time.
        state.PauseTiming();
        // Empty the cache of files too: fill it with unrelated entries.
        for (int i = 0; i < PictureCache::kSlots; ++i) {
            (void)cache.store(bench_ref("/none/" + std::to_string(i)),
                              QImage(1, 1, QImage::Format_RGB32), kSlotNeighbour);
        }
        // The request alternates between b and a, starting with b, since a was never posted.
        PreloadRequest request;
        request.live = 1;
        request.current = forward ? b : a;
        state.ResumeTiming();
        (void)preloader.post(&request);
        wait_current(&cache, request.current);
        forward = !forward;
    }
}
BENCHMARK(BM_PreloaderMoveWithDecode)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace lorvex
