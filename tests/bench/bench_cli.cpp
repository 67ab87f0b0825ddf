// lorvex-db filling a two-cipher database from a folder of 1024 x 768
// photographs, the built tool run as a child process as a user runs it.
//   Cli/AddFolder/<n>   `lorvex-db add DB FOLDER` of n pictures into a new
//                       rijndael + twofish database; the floor is the work
//                       no add can skip, on one thread, in the same run:
//                       reading the files, making their thumbnails and
//                       enciphering their bytes with the same chain
//                       (read_ms, thumbs_ms, cipher_ms; floor_ms their sum).
//                       peak_MB is the tool's peak resident memory.
// The database of 5,000 pictures made here is the one Grid/Database5000
// opens.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "bench/bench_database.h"
#include "bench/bench_pictures.h"
#include "bench/bench_support.h"
#include "endec_subsys/endec.h"
#include "engine/codec.h"
#include "engine/thumbnail.h"
#include "support/temp_dir.h"

namespace lorvex {
namespace {

struct AddFloors {
    bench::Took read;
    bench::Took thumbs;
    bench::Took cipher;
    bench::Took sum() const {
        return bench::Took{read.wall_ms + thumbs.wall_ms + cipher.wall_ms,
                           read.cpu_ms + thumbs.cpu_ms + cipher.cpu_ms, 0};
    }
};

AddFloors add_floors(const bench::PhotoFolder& folder) {
    AddFloors floors;
    std::vector<std::vector<uint8_t>> files(folder.paths.size());
    floors.read = bench::measure([&] {
        for (size_t i = 0; i < folder.paths.size(); ++i) {
            const int fd = ::open(folder.paths[i].c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            const off_t size = ::lseek(fd, 0, SEEK_END);
            files[i].resize(static_cast<size_t>(size));
            if (::pread(fd, files[i].data(), files[i].size(), 0) != size) files[i].clear();
            ::close(fd);
        }
    });
    floors.thumbs = bench::measure([&] {
        for (const auto& bytes : files) {
            CodecImage thumbnail;
            ThumbFit fit;
            benchmark::DoNotOptimize(thumb_make_from_bytes(
                bytes.data(), static_cast<uint32_t>(bytes.size()), kFormatJpeg, &thumbnail, &fit));
        }
    });
    std::vector<uint32_t> ids;
    endec_registry registry{};
    if (endec_init() == 0 && endec_list(&registry) == 0) {
        for (const std::string& name : bench::kBenchCiphers) {
            for (int32_t k = 0; k < registry.count; ++k) {
                if (name == registry.entries[k].name) ids.push_back(registry.entries[k].id);
            }
        }
    }
    endec_chain* chain = nullptr;
    if (endec_chain_create(reinterpret_cast<const uint8_t*>(bench::kBenchPassword),
                           sizeof bench::kBenchPassword - 1, ids.data(),
                           static_cast<int32_t>(ids.size()), &chain) == 0) {
        std::vector<uint8_t> sealed;
        floors.cipher = bench::measure([&] {
            for (const auto& bytes : files) {
                sealed.resize(static_cast<size_t>(endec_blob_stored_length(bytes.size())));
                benchmark::DoNotOptimize(endec_blob_seal(chain, bytes.data(), bytes.size(),
                                                         sealed.data(), sealed.size()));
            }
        });
        (void)endec_chain_destroy(chain);
    }
    return floors;
}

void CliAddFolder(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const bench::PhotoFolder& folder = bench::photo_folder(count, 1024, 768);
    static testing::TempDir* dir = new testing::TempDir();
    bench::FloorRatio ratio;
    AddFloors floors;
    bench::ToolRun run;
    int round = 0;
    std::string path;
    for (auto _ : state) {
        path = dir->file("add_" + std::to_string(count) + "_" + std::to_string(round++) + ".db");
        if (!bench::create_two_cipher_database(path)) {
            state.SkipWithError("lorvex-db create failed");
            break;
        }
        floors = add_floors(folder);
        run = bench::run_tool({"add", path, folder.dir});
        if (run.exit_status != 0 || run.output_lines != folder.count()) {
            state.SkipWithError("lorvex-db add did not add every picture");
            break;
        }
        state.SetIterationTime(run.wall_ms / 1000.0);
        ratio.add(bench::Took{run.wall_ms, run.cpu_ms, 0}, floors.sum());
    }
    if (count == 5000 && run.exit_status == 0) {
        bench::BenchDatabase database;
        database.path = path;
        database.items = count;
        bench::offer_two_cipher_database(database);
    }
    state.counters["read_ms"] = floors.read.wall_ms;
    state.counters["thumbs_ms"] = floors.thumbs.wall_ms;
    state.counters["cipher_ms"] = floors.cipher.wall_ms;
    state.counters["peak_MB"] = run.peak_mb;
    state.counters["MB"] = static_cast<double>(folder.bytes) / 1e6;
    ratio.report(state);
    state.SetItemsProcessed(state.iterations() * count);
}
BENCHMARK(CliAddFolder)
    ->Name("Cli/AddFolder")
    ->Arg(500)
    ->Arg(5000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace
}  // namespace lorvex
