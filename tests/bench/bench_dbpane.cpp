// Opening a private database from the "DB" page until the grid's first
// screen shows thumbnails, next to what the store alone needs for the same
// thumbnails.
//   DbPane/OpenToFirstScreen   store_open with the password (rijndael then
//                              twofish), MSG_DB_OPEN (the engine loads the
//                              5,000 rows and builds the order), the grid's
//                              snapshot, and the loader until every cell of
//                              the first screen (1000 x 700) is drawn
//   DbPane/Floor_OpenAndReadThumbnails  store_open with the password and
//                              store_get_thumbnail (read and decipher) of the
//                              same first-screen items, nothing decoded
// The database file is made once: 5,000 items, each with a real JPEG
// thumbnail and a name record.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_app.h"
#include "browse/picture_types.h"
#include "engine/engine.h"
#include "engine/thumbnail.h"
#include "hub/message_hub.h"
#include "store/store.h"
#include "support/temp_dir.h"
#include "ui/thumbsource.h"
#include "ui/thumbview.h"

namespace lorvex {
namespace {

// The item ids run from 1 to kItems.
constexpr int32_t kItems = 5000;
constexpr int32_t kSlot = 0;
constexpr char kPassword[] = "Copper-Kettle-42";
// A separate slot used only while the file is built. It is closed before any scenario opens the
// file on kSlot.
constexpr int32_t kBuildSlot = 31;

// A camera-like JPEG and the thumbnail the program stores for it.
bool makePicture(std::vector<uint8_t>* data, std::vector<uint8_t>* thumbnail) {
    // Any failure below returns false, and databaseFile then yields an empty path.
    QImage image(1024, 768, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 1024, 768);
    gradient.setColorAt(0, QColor::fromHsv(30, 200, 220));
    gradient.setColorAt(1, QColor::fromHsv(210, 120, 60));
    painter.fillRect(image.rect(), gradient);
    painter.drawEllipse(300, 200, 240, 160);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPG")) return false;
    data->assign(bytes.begin(), bytes.end());
    const int32_t type = image_type_of("picture.jpg");
    CodecImage thumb;
    ThumbFit fit;
    if (!thumb_make_from_bytes(data->data(), static_cast<uint32_t>(data->size()), type, &thumb,
                               &fit)) {
        return false;
    }
    uint8_t* encoded = nullptr;
    int32_t length = 0;
    // The thumbnail is encoded with the type image_type_of gives for a .jpg name, and the buffer
    // is released through CodecImage::FreeMemory.
    if (!thumb_encode(&thumb, type, &encoded, &length)) return false;
    thumbnail->assign(encoded, encoded + length);
    CodecImage::FreeMemory(encoded);
    return true;
}

// The file is built on first use and lives until the program ends.
const std::string& databaseFile() {
    static testing::TempDir dir;
    // The lambda runs once, on the first call. On failure it yields an empty string, which both
    // scenarios check before timing anything.
    static const std::string path = []() -> std::string {
        store_init();
        std::vector<uint8_t> data;
        std::vector<uint8_t> thumbnail;
        if (!makePicture(&data, &thumbnail)) return {};
        const std::string file = dir.file("two_ciphers.db");
        const uint32_t ciphers[] = {0x10001, 0x20003};  // rijndael, twofish
        if (store_create(file.c_str(), kBuildSlot, kStoreEnciphered, kPassword,
                         sizeof kPassword - 1, ciphers, 2, 0) != 0) {
            return {};
        }
        bool ok = true;
        {
            // All inserts share one transaction. Once any call fails, ok goes false, the loop
            // stops and commit is skipped.
            StoreTransaction txn(kBuildSlot);
            const uint32_t zero[4] = {};
            for (int32_t id = 1; id <= kItems && ok; ++id) {
                // The stored size varies while every item holds the same bytes. For example, id 1
                // adds 7919, and id 13 adds 102947 % 100000 = 2947.
                const int32_t size = static_cast<int32_t>(data.size()) + (id * 7919) % 100000;
                blob_record blob{id, data.data(), static_cast<uint32_t>(data.size())};
                blob_record thumb{id, thumbnail.data(), static_cast<uint32_t>(thumbnail.size())};
                // A fixed-size, zero-padded name record: id 42 gives img_00042.jpg.
                char name[kNameRecordSize] = {};
                std::snprintf(name, sizeof name, "img_%05d.jpg", id);
                blob_record record{id, reinterpret_cast<uint8_t*>(name), kNameRecordSize};
                // Five calls per item, in order. store_advance_item_id comes last, after the
                // item's data, thumbnail and name are stored.
                ok = store_insert_item(kBuildSlot, id, zero, 4, size, 1600000000 + id, 0, 0, zero,
                                       4, zero, 4) == 0 &&
                     store_put_data(kBuildSlot, &blob, 1) == 0 &&
                     store_put_thumbnail(kBuildSlot, &thumb, 1) == 0 &&
                     store_put_record(kBuildSlot, &record, 1) == 0 &&
                     store_advance_item_id(kBuildSlot) == 0;
            }
            ok = ok && txn.commit() == 0;
        }
        // store_close runs even when ok is false; either failure gives the empty path.
        if (store_close(kBuildSlot) != 0 || !ok) return {};
        return file;
    }();
    return path;
}

// The grid's host in database mode, as the main window's session is.
class DatabaseHost : public CThumbView::Host {
  public:
    explicit DatabaseHost(db_engine* engine) : engine_(engine) {}
    bool takeSnapshot(ThumbSnapshot* s) override {
        const int32_t n = engine_->engine_order_count();
        // An empty order yields no snapshot at all.
        if (n <= 0) return false;
        s->sourceMode = 2;
        for (int32_t p = 0; p < n; ++p) {
            order_triple triple{};
            // Stops at the first position the engine cannot give, which leaves a shorter snapshot.
            if (engine_->engine_order_at(p, &triple) != 0) break;
            s->labels.push_back(databaseItemLabel(engine_, triple.slot, triple.item_id));
            s->items.emplace_back(triple.slot, triple.item_id);
        }
        return true;
    }
    ThumbResult makeThumbnail(const ThumbSnapshot& s, int p, QImage* thumb,
                              QPoint* offset) override {
        // p indexes items in the order takeSnapshot pushed them.
        const auto [slot, item] = s.items[static_cast<size_t>(p)];
        return databaseThumbnail(engine_, slot, item, thumb, offset);
    }
    // The remaining hooks do nothing, since no user input happens during a run.
    void itemBecameCurrent(int) override {}
    void countHit(int) override {}
    void openPictureView() override {}
    void selectionChanged() override {}
    void showContextMenu(const QPoint&, bool) override {}
    void answerSelectionTags(selection_tags_query*) override {}

  private:
    db_engine* engine_;
};

// The positions whose cells the grid shows without scrolling.
std::vector<int> firstScreen(const CThumbView& view) {
    std::vector<int> positions;
    const QRect visible = view.viewport()->rect();
    for (int p = 0; p < view.gridModel()->rowCount(); ++p) {
        // Stops at the first cell outside the viewport, so only the leading run of visible cells
        // counts.
        if (!view.visualRect(view.gridModel()->index(p)).intersects(visible)) break;
        positions.push_back(p);
    }
    return positions;
}

void OpenToFirstScreen(benchmark::State& state) {
    bench_application();
    const std::string& file = databaseFile();
    if (file.empty()) {
        state.SkipWithError("could not make the database");
        return;
    }
    MessageHub hub;
    db_engine engine(&hub);
    DatabaseHost host(&engine);
    // Sized and shown so the viewport has a real area, which firstScreen needs to find any cells.
    CThumbView view(&host, nullptr);
    view.resize(1000, 700);
    view.show();
    // The same request names kSlot for both MSG_DB_OPEN and MSG_DB_CLOSE.
    slot_request request{kSlot};
    size_t cells = 0;
    // Where the time goes, per iteration: the store's open, the engine's
    // load and order, the grid's snapshot of the order, the first cells.
    double phases[4] = {};
    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double, std::milli>(b - a).count();
    };
    for (auto _ : state) {
        const Clock::time_point t0 = Clock::now();
        if (store_open(file.c_str(), kSlot, kPassword, sizeof kPassword - 1) != 0) {
            state.SkipWithError("store_open failed");
            break;
        }
        const Clock::time_point t1 = Clock::now();
        hub.Send(MSG_DB_OPEN, &request);
        const Clock::time_point t2 = Clock::now();
        view.startLoading();
        const Clock::time_point t3 = Clock::now();
        // Taken after startLoading, once the grid has rows from the snapshot.
        const std::vector<int> screen = firstScreen(view);
        for (;;) {
            // An empty screen never counts as drawn, so the wait then ends only when loading
            // stops.
            bool drawn = !screen.empty();
            for (int p : screen) drawn = drawn && !view.gridModel()->isBlank(p);
            if (drawn || !view.isLoading()) break;
            // Each turn waits at most 2 ms for events, letting the loader deliver cells into the
            // grid.
            QApplication::processEvents(QEventLoop::AllEvents, 2);
        }
        const Clock::time_point t4 = Clock::now();
        phases[0] += ms(t0, t1);
        phases[1] += ms(t1, t2);
        phases[2] += ms(t2, t3);
        phases[3] += ms(t3, t4);
        cells = screen.size();
        // The check and teardown are paused out of the timing and fall outside t0..t4, so each
        // iteration reopens from a closed slot.
        state.PauseTiming();
        // The wait can also end because loading stopped; a blank last cell shows the screen was
        // never finished.
        if (screen.empty() || view.gridModel()->isBlank(screen.back())) {
            state.SkipWithError("first screen not drawn");
        }
        view.stopLoading();
        hub.Send(MSG_DB_CLOSE, &request);
        (void)store_close(kSlot);
        state.ResumeTiming();
    }
    state.counters["first_screen_cells"] = static_cast<double>(cells);
    // kAvgIterations divides each sum by the iteration count, so each counter reports a mean per
    // iteration in ms.
    const char* names[4] = {"open_ms", "load_order_ms", "snapshot_ms", "cells_ms"};
    for (int k = 0; k < 4; ++k) {
        state.counters[names[k]] =
            benchmark::Counter(phases[k], benchmark::Counter::kAvgIterations);
    }
}
BENCHMARK(OpenToFirstScreen)
    ->Name("DbPane/OpenToFirstScreen")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void Floor_OpenAndReadThumbnails(benchmark::State& state) {
    bench_application();
    const std::string& file = databaseFile();
    if (file.empty()) {
        state.SkipWithError("could not make the database");
        return;
    }
    // The same items the grid's first screen shows: found once through the
    // engine's order, outside the timing.
    std::vector<int32_t> items;
    {
        MessageHub hub;
        db_engine engine(&hub);
        DatabaseHost host(&engine);
        CThumbView view(&host, nullptr);
        view.resize(1000, 700);
        view.show();
        slot_request request{kSlot};
        if (store_open(file.c_str(), kSlot, kPassword, sizeof kPassword - 1) != 0) {
            state.SkipWithError("store_open failed");
            return;
        }
        hub.Send(MSG_DB_OPEN, &request);
        view.startLoading();
        // The ids are kept in first-screen order, so the reads follow the order the grid draws.
        for (int p : firstScreen(view)) {
            order_triple triple{};
            if (engine.engine_order_at(p, &triple) == 0) items.push_back(triple.item_id);
        }
        view.stopLoading();
        hub.Send(MSG_DB_CLOSE, &request);
        (void)store_close(kSlot);
    }
    for (auto _ : state) {
        if (store_open(file.c_str(), kSlot, kPassword, sizeof kPassword - 1) != 0) {
            state.SkipWithError("store_open failed");
            break;
        }
        for (int32_t id : items) {
            uint8_t* buffer = nullptr;
            uint32_t length = 0;
            // Only the buffer of a successful read is freed; nothing is decoded.
            if (store_get_thumbnail(kSlot, id, &buffer, &length) == 0) store_free_buffer(buffer);
            benchmark::DoNotOptimize(length);
        }
        // The close is untimed, so each iteration times one open plus the reads.
        state.PauseTiming();
        (void)store_close(kSlot);
        state.ResumeTiming();
    }
    state.counters["first_screen_cells"] = static_cast<double>(items.size());
}
BENCHMARK(Floor_OpenAndReadThumbnails)
    ->Name("DbPane/Floor_OpenAndReadThumbnails")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace lorvex
