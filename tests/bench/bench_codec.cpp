// Folder thumbnails against full-size decoding, for 20 generated 4000 x 3000
// photographs per format: a cache miss (decode, reduce, encode, insert), a
// cache hit (lookup, decode the small blob, refit) and, in the same run,
// the full decode alone with the same codec. Each pass over the 20 files of
// a miss scenario starts with a fresh, empty cache file.
#include <benchmark/benchmark.h>

#include <QImage>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/bench_pictures.h"
#include "engine/codec.h"
#include "engine/thumbnail.h"
#include "store/store.h"
#include "support/temp_dir.h"

namespace lorvex {
namespace {

// Each scenario cycles over this many files. The registrations below run 2 * kFiles iterations for
// decode and miss, so each file is used twice, and 10 * kFiles for hit.
constexpr int kFiles = 20;
constexpr int kWidth = 4000;
constexpr int kHeight = 3000;

// The JPEGs are the run's 4000 x 3000 photographs; the PNGs are the same
// kind of picture saved losslessly.
struct PictureSet {
    // For PNG it holds the written pictures and the caches; for JPEG, whose pictures live in the
    // shared photo folder, it holds only the cache files.
    lorvex::testing::TempDir dir;
    std::string folder;
    std::vector<std::string> names;
    // Numbers each fresh cache file, so the caches are cache0.pdb, cache1.pdb and so on.
    int cache_files = 0;

    // A picture whose encode fails, or whose file cannot be opened, is skipped, so names can end
    // up with fewer than kFiles entries.
    explicit PictureSet(int32_t format) {
        if (format == kFormatJpeg) {
            const bench::PhotoFolder& photos = bench::photo_folder(kFiles, kWidth, kHeight);
            folder = photos.dir;
            names = photos.names;
            return;
        }
        folder = dir.path();
        for (int i = 0; i < kFiles; ++i) {
            CodecImage picture;
            picture.SetImage(bench::draw_photo(kWidth, kHeight, static_cast<uint32_t>(i)));
            uint8_t* buffer = nullptr;
            int32_t size = 0;
            if (!picture.Encode(buffer, size, format)) continue;
            char name_text[32];
            std::snprintf(name_text, sizeof name_text, "p%d.png", i);
            const std::string name = name_text;
            FILE* file = std::fopen(dir.file(name).c_str(), "wb");
            if (file) {
                std::fwrite(buffer, 1, static_cast<size_t>(size), file);
                std::fclose(file);
                names.push_back(name);
            }
            // Runs after every successful encode, whether or not the file was written.
            CodecImage::FreeMemory(buffer);
        }
    }

    // Wraps the index by the number of names, so iteration counters may run past the file count.
    // For example, i = 23 with 20 names gives names[3].
    std::string path(size_t i) const { return folder + "/" + names[i % names.size()]; }

    // Replaces the open cache with a new, empty file.
    bool fresh_cache() {
        (void)thumbcache_close();
        // Every call uses a new file name, so a miss pass never finds entries from an earlier
        // pass.
        const std::string path = dir.file("cache" + std::to_string(cache_files++) + ".pdb");
        return thumbcache_open(path.c_str()) == 0;
    }
};

// Both statics are set up the first time control passes through them. The first call, whatever its
// format, therefore builds the JPEG set and generates all the PNGs, before any timing loop starts.
PictureSet& pictures(int32_t format) {
    static PictureSet jpeg(kFormatJpeg);
    static PictureSet png(kFormatPng);
    return format == kFormatJpeg ? jpeg : png;
}

// Each iteration loads one whole file, cycling through the set. A failed load marks the benchmark
// as skipped, but the loop goes on.
void BM_FullDecode(benchmark::State& state, int32_t format) {
    PictureSet& set = pictures(format);
    size_t i = 0;
    for (auto _ : state) {
        CodecImage picture;
        if (!picture.Load(set.path(i++).c_str(), format))
            state.SkipWithError(picture.GetLastError());
        benchmark::DoNotOptimize(picture.GetImage().constBits());
    }
}

void BM_FolderThumbMiss(benchmark::State& state, int32_t format) {
    PictureSet& set = pictures(format);
    size_t i = 0;
    for (auto _ : state) {
        // True at iterations 0, 20 and so on, at the start of each pass. The cache swap is paused
        // out of the timing, and every file in the pass misses.
        if (i % set.names.size() == 0) {
            state.PauseTiming();
            if (!set.fresh_cache()) state.SkipWithError("cannot open a cache");
            state.ResumeTiming();
        }
        CodecImage thumbnail;
        ThumbFit fit;
        const int result =
            thumb_folder_file(thumbcache_handle(), set.folder.c_str(),
                              set.names[i++ % set.names.size()].c_str(), &thumbnail, &fit);
        if (result != kThumbReady) state.SkipWithError("no thumbnail");
        benchmark::DoNotOptimize(thumbnail.GetImage().constBits());
    }
}

// The untimed warm-up puts each file's thumbnail into a fresh cache, so every timed lookup over
// the 10 passes is a hit.
void BM_FolderThumbHit(benchmark::State& state, int32_t format) {
    PictureSet& set = pictures(format);
    if (!set.fresh_cache()) state.SkipWithError("cannot open a cache");
    for (const std::string& name : set.names) {
        CodecImage thumbnail;
        ThumbFit fit;
        if (thumb_folder_file(thumbcache_handle(), set.folder.c_str(), name.c_str(), &thumbnail,
                              &fit) != kThumbReady) {
            state.SkipWithError("no thumbnail");
        }
    }
    size_t i = 0;
    for (auto _ : state) {
        CodecImage thumbnail;
        ThumbFit fit;
        const int result =
            thumb_folder_file(thumbcache_handle(), set.folder.c_str(),
                              set.names[i++ % set.names.size()].c_str(), &thumbnail, &fit);
        if (result != kThumbReady) state.SkipWithError("no thumbnail");
        benchmark::DoNotOptimize(thumbnail.GetImage().constBits());
    }
}

BENCHMARK_CAPTURE(BM_FullDecode, jpeg_4000x3000, kFormatJpeg)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2 * kFiles);
BENCHMARK_CAPTURE(BM_FolderThumbMiss, jpeg_4000x3000, kFormatJpeg)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2 * kFiles);
BENCHMARK_CAPTURE(BM_FolderThumbHit, jpeg_4000x3000, kFormatJpeg)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10 * kFiles);
BENCHMARK_CAPTURE(BM_FullDecode, png_4000x3000, kFormatPng)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2 * kFiles);
BENCHMARK_CAPTURE(BM_FolderThumbMiss, png_4000x3000, kFormatPng)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2 * kFiles);
BENCHMARK_CAPTURE(BM_FolderThumbHit, png_4000x3000, kFormatPng)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10 * kFiles);

}  // namespace
}  // namespace lorvex
