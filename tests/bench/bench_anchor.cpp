// The anchor: libvips's thumbnail call, the fastest thumbnailer at hand,
// on the same files as our own thumbnail making, both on one thread in the
// same iterations.
//   Anchor/VipsThumbnail/1024x768    500 photographs
//   Anchor/VipsThumbnail/4000x3000   20 photographs
// Time is libvips's (decode with shrink-on-load, resize into 100 x 100,
// pixels in memory); ours_ms is thumb_make_from_file over the same files
// (decode at a quarter size, fit, bilinear resample) and ours_x_vips the
// ratio. libvips runs with one worker thread and no operation cache.
#include <benchmark/benchmark.h>
#include <vips/vips.h>

#include <string>

#include "bench/bench_pictures.h"
#include "bench/bench_support.h"
#include "engine/codec.h"
#include "engine/thumbnail.h"

namespace lorvex {
namespace {

bool vips_thumbnail_of(const std::string& path) {
    VipsImage* thumbnail = nullptr;
    if (vips_thumbnail(path.c_str(), &thumbnail, kThumbSide, "height", kThumbSide, nullptr) != 0) {
        vips_error_clear();
        return false;
    }
    size_t size = 0;
    void* pixels = vips_image_write_to_memory(thumbnail, &size);
    const bool ok = pixels != nullptr && size > 0;
    g_free(pixels);
    g_object_unref(thumbnail);
    return ok;
}

void AnchorVipsThumbnail(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const int count = width > 2000 ? 20 : 500;
    const bench::PhotoFolder& folder = bench::photo_folder(count, width, height);
    vips_concurrency_set(1);
    vips_cache_set_max(0);
    double vips_ms = 0;
    double ours_ms = 0;
    for (auto _ : state) {
        bool ok = true;
        const double anchor = bench::time_ms([&] {
            for (const std::string& path : folder.paths) ok = vips_thumbnail_of(path) && ok;
        });
        if (!ok) state.SkipWithError("libvips could not make a thumbnail");
        ours_ms += bench::time_ms([&] {
            for (const std::string& path : folder.paths) {
                CodecImage thumbnail;
                ThumbFit fit;
                benchmark::DoNotOptimize(
                    thumb_make_from_file(path.c_str(), kFormatJpeg, &thumbnail, &fit));
            }
        });
        vips_ms += anchor;
        state.SetIterationTime(anchor / 1000.0);
    }
    if (state.iterations() > 0) {
        state.counters["ours_ms"] = ours_ms / static_cast<double>(state.iterations());
        state.counters["ours_x_vips"] = vips_ms > 0 ? ours_ms / vips_ms : 0;
    }
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(AnchorVipsThumbnail)
    ->Name("Anchor/VipsThumbnail")
    ->Args({1024, 768})
    ->Args({4000, 3000})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace
}  // namespace lorvex
