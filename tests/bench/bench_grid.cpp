// The thumbnail grid, from startLoading until the last cell is in the grid,
// over the same thumbnail sources the window uses.
//   Grid/FolderCold/<n>   a folder of n 1024 x 768 photographs with an empty
//                         thumbnail cache; floor: making the same thumbnails
//                         on one thread (decode, fit, resample), measured in
//                         every iteration
//   Grid/FolderWarm/<n>   the same folder with every thumbnail cached; floor:
//                         decoding the cached thumbnails (already in memory)
//                         on one thread
//   Grid/Database5000     a two-cipher private database of 5,000 photographs:
//                         open (password check), load (rows, index, order),
//                         order (a rebuild alone), the whole grid; floors: the
//                         raw indexed SELECT of every thumbnail on the same
//                         file, and the decode of those thumbnails; the peak
//                         resident memory from the open to the last cell
// The folders' pictures are shared: the folder of 500 holds the first 500
// pictures of the folder of 5,000.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_database.h"
#include "bench/bench_pictures.h"
#include "bench/bench_support.h"
#include "browse/file_time.h"
#include "browse/picture_types.h"
#include "engine/codec.h"
#include "engine/engine.h"
#include "engine/thumbnail.h"
#include "hub/message_hub.h"
#include "store/header_vfs.h"
#include "store/store.h"
#include "support/temp_dir.h"
#include "ui/thumbsource.h"
#include "ui/thumbview.h"

namespace lorvex {
namespace {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;

// The window's folder source: labels and on-disk paths in the snapshot,
// each thumbnail through the folder thumbnail cache.
class FolderHost : public CThumbView::Host {
  public:
    explicit FolderHost(const bench::PhotoFolder& folder) : folder_(folder) {}
    bool takeSnapshot(ThumbSnapshot* s) override {
        s->sourceMode = 1;
        s->labels = folder_.names;
        s->paths = folder_.paths;
        s->batch = std::make_shared<FolderThumbnailBatch>();
        return true;
    }
    ThumbResult makeThumbnail(const ThumbSnapshot& s, int p, QImage* thumb,
                              QPoint* offset) override {
        return folderThumbnail(s.paths[p], thumb, offset, s.batch.get());
    }
    void itemBecameCurrent(int) override {}
    void countHit(int) override {}
    void openPictureView() override {}
    void selectionChanged() override {}
    void showContextMenu(const QPoint&, bool) override {}
    void answerSelectionTags(selection_tags_query*) override {}

  private:
    const bench::PhotoFolder& folder_;
};

// The window's database source: the engine's order, labels from the name
// records, thumbnails through the engine's cache.
class DatabaseHost : public CThumbView::Host {
  public:
    explicit DatabaseHost(db_engine* engine) : engine_(engine) {}
    bool takeSnapshot(ThumbSnapshot* s) override {
        s->sourceMode = 2;
        const int32_t n = engine_->engine_order_count();
        for (int32_t p = 0; p < n; ++p) {
            order_triple triple;
            if (engine_->engine_order_at(p, &triple) != 0) break;
            s->labels.push_back(databaseItemLabel(engine_, triple.slot, triple.item_id));
            s->items.emplace_back(triple.slot, triple.item_id);
        }
        return n > 0;
    }
    ThumbResult makeThumbnail(const ThumbSnapshot& s, int p, QImage* thumb,
                              QPoint* offset) override {
        return databaseThumbnail(engine_, s.items[p].first, s.items[p].second, thumb, offset);
    }
    void itemBecameCurrent(int) override {}
    void countHit(int) override {}
    void openPictureView() override {}
    void selectionChanged() override {}
    void showContextMenu(const QPoint&, bool) override {}
    void answerSelectionTags(selection_tags_query*) override {}

  private:
    db_engine* engine_;
};

// One complete grid load, as the window shows it: the event loop waits
// for events as the program's own does. False when a cell stayed blank.
bool fill_grid(CThumbView& view) {
    QEventLoop loop;
    bool finished = false;
    auto connection = QObject::connect(&view, &CThumbView::loadFinished, [&](int run) {
        if (run != view.runNumber()) return;
        finished = true;
        loop.quit();
    });
    view.startLoading();
    if (!finished) loop.exec();
    QObject::disconnect(connection);
    const int n = view.gridModel()->rowCount();
    for (int p = 0; p < n; ++p) {
        if (view.gridModel()->isBlank(p)) return false;
    }
    return n > 0;
}

std::unique_ptr<CThumbView> shown_view(CThumbView::Host* host) {
    auto view = std::make_unique<CThumbView>(host, nullptr);
    view->resize(1000, 700);
    view->show();
    return view;
}

// The one-thread floor of a cold grid: every thumbnail made, nothing else.
bench::Took make_floor(const bench::PhotoFolder& folder) {
    return bench::measure([&] {
        for (const std::string& path : folder.paths) {
            CodecImage thumbnail;
            ThumbFit fit;
            benchmark::DoNotOptimize(
                thumb_make_from_file(path.c_str(), kFormatJpeg, &thumbnail, &fit));
        }
    });
}

// The one-thread floor of a warm grid: the cached thumbnails decoded and
// fitted from memory.
bench::Took decode_floor(const std::vector<std::vector<uint8_t>>& blobs) {
    return bench::measure([&] {
        for (const auto& blob : blobs) {
            CodecImage picture;
            ThumbFit fit;
            benchmark::DoNotOptimize(thumb_from_blob(
                blob.data(), static_cast<uint32_t>(blob.size()), kFormatJpeg, &picture, &fit));
        }
    });
}

void GridFolderCold(benchmark::State& state) {
    const bench::PhotoFolder& folder =
        bench::photo_folder(static_cast<int>(state.range(0)), kWidth, kHeight);
    testing::TempDir cfg;
    FolderHost host(folder);
    auto view = shown_view(&host);
    bench::FloorRatio ratio;
    int round = 0;
    for (auto _ : state) {
        (void)thumbcache_close();
        const std::string cache = cfg.file("cold_" + std::to_string(round++) + ".pdb");
        if (thumbcache_open(cache.c_str()) != 0) {
            state.SkipWithError("cannot open a thumbnail cache");
            break;
        }
        const bench::Took floor = make_floor(folder);
        bool complete = false;
        const bench::Took grid = bench::measure([&] { complete = fill_grid(*view); });
        if (!complete) state.SkipWithError("a cell stayed blank");
        state.SetIterationTime(grid.wall_ms / 1000.0);
        ratio.add(grid, floor);
    }
    view.reset();
    (void)thumbcache_close();
    ratio.report(state);
    state.SetItemsProcessed(state.iterations() * folder.count());
}
BENCHMARK(GridFolderCold)
    ->Name("Grid/FolderCold")
    ->Arg(500)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(GridFolderCold)
    ->Name("Grid/FolderCold")
    ->Arg(1000)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(GridFolderCold)
    ->Name("Grid/FolderCold")
    ->Arg(5000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// The cached thumbnail blobs of a folder, read straight from the cache.
std::vector<std::vector<uint8_t>> cached_blobs(const bench::PhotoFolder& folder) {
    std::vector<std::vector<uint8_t>> blobs;
    for (const std::string& path : folder.paths) {
        FileStatus status;
        if (file_status(path.c_str(), &status) != 0) continue;
        uint32_t key[4];
        thumb_cache_key(path.c_str(), status.created, status.size, key);
        thumb_lookup* found = thumbcache_lookup(thumbcache_handle(), key);
        if (found != nullptr && found->count == 1) {
            blobs.emplace_back(found->entry.thumb, found->entry.thumb + found->entry.thumb_length);
        }
        thumbcache_free(found);
    }
    return blobs;
}

void GridFolderWarm(benchmark::State& state) {
    const bench::PhotoFolder& folder =
        bench::photo_folder(static_cast<int>(state.range(0)), kWidth, kHeight);
    testing::TempDir cfg;
    (void)thumbcache_close();
    if (thumbcache_open(cfg.file("warm.pdb").c_str()) != 0) {
        state.SkipWithError("cannot open a thumbnail cache");
        return;
    }
    FolderHost host(folder);
    auto view = shown_view(&host);
    if (!fill_grid(*view)) state.SkipWithError("a cell stayed blank");  // fills the cache
    const auto blobs = cached_blobs(folder);
    if (static_cast<int>(blobs.size()) != folder.count()) {
        state.SkipWithError("the cache misses thumbnails");
    }
    bench::FloorRatio ratio;
    for (auto _ : state) {
        const bench::Took floor = decode_floor(blobs);
        bool complete = false;
        const bench::Took grid = bench::measure([&] { complete = fill_grid(*view); });
        if (!complete) state.SkipWithError("a cell stayed blank");
        state.SetIterationTime(grid.wall_ms / 1000.0);
        ratio.add(grid, floor);
    }
    view.reset();
    (void)thumbcache_close();
    ratio.report(state);
    state.SetItemsProcessed(state.iterations() * folder.count());
}
BENCHMARK(GridFolderWarm)
    ->Name("Grid/FolderWarm")
    ->Arg(500)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(GridFolderWarm)
    ->Name("Grid/FolderWarm")
    ->Arg(1000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(GridFolderWarm)
    ->Name("Grid/FolderWarm")
    ->Arg(5000)
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// Floors of the database grid on the same file, through the same header
// VFS but without the store: every thumbnail row by a prepared, reused
// indexed SELECT (the bytes stay enciphered), and the decode of the
// deciphered thumbnails.
struct DatabaseFloors {
    double select_ms = 0;
    bench::Took decode;
};

DatabaseFloors database_floors(const std::string& path, db_engine* engine) {
    DatabaseFloors floors;
    std::vector<std::pair<int32_t, int32_t>> items;
    for (const order_triple& t : engine->engine_order_snapshot())
        items.emplace_back(t.slot, t.item_id);
    sqlite3* db = nullptr;
    sqlite3_stmt* select = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, sql_header_vfs()) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "select * from t_t where t1 = ?;", -1, &select, nullptr) ==
            SQLITE_OK) {
        floors.select_ms = bench::time_ms([&] {
            for (const auto& item : items) {
                sqlite3_bind_int(select, 1, item.second);
                if (sqlite3_step(select) == SQLITE_ROW) {
                    benchmark::DoNotOptimize(sqlite3_column_blob(select, 1));
                }
                sqlite3_reset(select);
            }
        });
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    std::vector<std::vector<uint8_t>> blobs;
    for (const auto& item : items) {
        blob_bytes blob;
        if (engine->engine_get_thumbnail(item.first, item.second, &blob) > 0) {
            blobs.push_back(std::move(blob));
        }
    }
    floors.decode = decode_floor(blobs);
    return floors;
}

void GridDatabase5000(benchmark::State& state) {
    const bench::BenchDatabase& database = bench::two_cipher_database();
    if (database.path.empty()) {
        state.SkipWithError("the database could not be made");
        return;
    }
    store_init();
    MessageHub hub;
    double open_ms = 0, load_ms = 0, order_ms = 0, grid_ms = 0, peak_mb = 0;
    DatabaseFloors floors;
    bench::FloorRatio ratio;
    for (auto _ : state) {
        bench::reset_peak_rss();
        db_engine engine(&hub);
        DatabaseHost host(&engine);
        auto view = shown_view(&host);
        const double start = bench::now_ms();
        if (store_open(database.path.c_str(), 0, database.password.data(),
                       static_cast<int32_t>(database.password.size())) != 0) {
            state.SkipWithError("cannot open the database");
            break;
        }
        const double opened = bench::now_ms();
        slot_request request{0};
        hub.Send(MSG_DB_OPEN, &request);
        const double loaded = bench::now_ms();
        bool complete = false;
        const bench::Took grid = bench::measure([&] { complete = fill_grid(*view); });
        const double shown = bench::now_ms();
        if (!complete || engine.engine_order_count() != database.items) {
            state.SkipWithError("the grid is incomplete");
        }
        peak_mb = bench::peak_rss_mb();
        state.SetIterationTime((shown - start) / 1000.0);
        open_ms = opened - start;
        load_ms = loaded - opened;
        grid_ms = shown - loaded;
        order_ms = bench::time_ms([&] { engine.engine_rebuild_order(); });
        floors = database_floors(database.path, &engine);
        ratio.add(grid, floors.decode);
        view.reset();
        hub.Send(MSG_DB_CLOSE, &request);
        (void)store_close(0);
    }
    state.counters["open_ms"] = open_ms;
    state.counters["load_ms"] = load_ms;
    state.counters["order_ms"] = order_ms;
    state.counters["grid_ms"] = grid_ms;
    state.counters["select_floor_ms"] = floors.select_ms;
    state.counters["peak_MB"] = peak_mb;
    ratio.report(state);  // the grid against the decode floor
    state.SetItemsProcessed(state.iterations() * database.items);
}
BENCHMARK(GridDatabase5000)
    ->Name("Grid/Database5000")
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace
}  // namespace lorvex
