// The grid's loader under quick restarts and teardown: folders switched while
// cells are being made, a pooled load restarted many times while its cells
// arrive, the positions on screen made first, and the view destroyed
// mid-run. Runs under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "ui/thumbview.h"

namespace lorvex {
namespace {

class QtEnvironment : public ::testing::Environment {
  public:
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "test_ui_threads";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

  private:
    std::unique_ptr<QApplication> app_;
};

[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Draws each thumbnail, as a decoder would, from the snapshot alone.
class DrawingHost : public CThumbView::Host {
  public:
    int listSize = 0;
    int colourSeed = 0;
    bool takeSnapshot(ThumbSnapshot* s) override {
        if (listSize == 0) return false;
        s->sourceMode = 1;
        for (int i = 0; i < listSize; ++i) {
            s->labels.push_back("p" + std::to_string(i));
            s->paths.push_back(std::to_string(colourSeed));
        }
        return true;
    }
    ThumbResult makeThumbnail(const ThumbSnapshot& s, int position, QImage* thumb,
                              QPoint* offset) override {
        QImage image(100, 66, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(std::stoi(s.paths[position]) % 360, 255, 255));
        QPainter painter(&image);
        painter.drawLine(0, 0, 99, 65);
        painter.end();
        *thumb = image;
        *offset = QPoint(0, 17);
        return ThumbResult::kMade;
    }
    void itemBecameCurrent(int) override {}
    void countHit(int) override {}
    void openPictureView() override {}
    void selectionChanged() override {}
    void showContextMenu(const QPoint&, bool) override {}
    void answerSelectionTags(selection_tags_query*) override {}
};

TEST(ThumbLoaderThreads, QuickFolderSwitchesEndWithTheLastFolderComplete) {
    DrawingHost host;
    CThumbView view(&host, nullptr);
    int finished = 0;
    QObject::connect(&view, &CThumbView::loadFinished, [&](int run) { finished = run; });
    for (int round = 1; round <= 30; ++round) {
        host.listSize = 40 + round;
        host.colourSeed = round * 11;
        view.startLoading();
        QApplication::processEvents();
    }
    QElapsedTimer timer;
    timer.start();
    while (finished != view.runNumber() && timer.elapsed() < 20000) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    ASSERT_EQ(finished, view.runNumber());
    QApplication::processEvents();
    const QRgb expected = QColor::fromHsv((30 * 11) % 360, 255, 255).rgb();
    ASSERT_EQ(view.gridModel()->rowCount(), 70);
    for (int p = 0; p < 70; ++p) EXPECT_EQ(view.gridModel()->cell(p).pixel(80, 30), expected) << p;
}

// Lays the view out at 400 x 300 as if on screen, without showing it: a
// shown widget is painted, and Qt's paint engine hands parts of its fills to
// Qt's own pool threads, whose locking the thread checker cannot see (Qt is
// not built for it).
void layOutUnshown(CThumbView& view) {
    view.resize(400, 300);
    QResizeEvent resized(view.size(), QSize());
    QApplication::sendEvent(&view, &resized);
    view.doItemsLayout();
}

bool waitForRun(CThumbView& view, const int& finished) {
    QElapsedTimer timer;
    timer.start();
    while (finished != view.runNumber() && timer.elapsed() < 30000) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return finished == view.runNumber();
}

// Records which positions each list (by its seed) had made, and how many
// thumbnails were being made at once.
class CountingHost : public DrawingHost {
  public:
    ThumbResult makeThumbnail(const ThumbSnapshot& s, int position, QImage* thumb,
                              QPoint* offset) override {
        const int now = ++inside_;
        int seen = mostAtOnce.load();
        while (now > seen && !mostAtOnce.compare_exchange_weak(seen, now)) {
        }
        const ThumbResult result = DrawingHost::makeThumbnail(s, position, thumb, offset);
        // A little more work per cell, so that runs overlap their restarts
        // (plain code: Qt's own scaling may hand work to its thread pool,
        // which the thread checker cannot follow).
        uint32_t sum = 0;
        for (int round = 0; round < 40; ++round) {
            for (int y = 0; y < thumb->height(); ++y) {
                const auto* line = reinterpret_cast<const QRgb*>(thumb->constScanLine(y));
                for (int x = 0; x < thumb->width(); ++x) sum = sum * 31 + line[x];
            }
        }
        thumb->setPixel(0, 0, sum | 0xff000000u);
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++made[{std::stoi(s.paths[position]), position}];
        }
        --inside_;
        return result;
    }
    std::mutex mutex;
    std::map<std::pair<int, int>, int> made;  // (seed, position) -> times; guarded by mutex
    std::atomic<int> mostAtOnce{0};

  private:
    std::atomic<int> inside_{0};
};

TEST(ThumbLoaderThreads, PooledLoadRestartedManyTimesWhileCellsArriveEndsWithTheLastList) {
    CountingHost host;
    CThumbView view(&host, nullptr);
    layOutUnshown(view);
    int finished = 0;
    int cellsSeen = 0;
    QObject::connect(&view, &CThumbView::loadFinished, [&](int run) { finished = run; });
    QObject::connect(view.gridModel(), &QAbstractItemModel::dataChanged, [&] { ++cellsSeen; });
    constexpr int kRounds = 120;
    for (int round = 1; round <= kRounds; ++round) {
        host.listSize = 150 + round % 7;
        host.colourSeed = round * 7;
        view.startLoading();
        // Let some cells of this run arrive, sometimes scrolled away from
        // the top, before the next restart drops the rest.
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < round % 4) QApplication::processEvents();
        if (round % 5 == 0) view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    }
    ASSERT_TRUE(waitForRun(view, finished));
    QApplication::processEvents();
    EXPECT_GT(cellsSeen, host.listSize);  // earlier runs delivered cells too
    const int n = host.listSize;
    ASSERT_EQ(view.gridModel()->rowCount(), n);
    const QRgb expected = QColor::fromHsv((kRounds * 7) % 360, 255, 255).rgb();
    for (int p = 0; p < n; ++p) {
        ASSERT_FALSE(view.gridModel()->isBlank(p)) << p;
        EXPECT_EQ(view.gridModel()->cell(p).pixel(80, 30), expected) << p;
    }
    // The last list: every position made exactly once, by the pool.
    std::lock_guard<std::mutex> lock(host.mutex);
    for (int p = 0; p < n; ++p) EXPECT_EQ((host.made[{kRounds * 7, p}]), 1) << p;
    if (ThumbLoader::workerCount() > 1) {
        EXPECT_GE(host.mostAtOnce.load(), 2);
    }
}

// Holds the first calls (one per worker) until the test lets them go, and
// records the order in which positions were made.
class GatedHost : public DrawingHost {
  public:
    ThumbResult makeThumbnail(const ThumbSnapshot& s, int position, QImage* thumb,
                              QPoint* offset) override {
        {
            std::unique_lock<std::mutex> lock(mutex);
            order.push_back(position);
            if (held < holdFirst) {
                ++held;
                changed.notify_all();
                changed.wait(lock, [this] { return released; });
            }
        }
        return DrawingHost::makeThumbnail(s, position, thumb, offset);
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
    }
    bool waitHeld(int count) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [&] { return held >= count; });
    }

    int holdFirst = 0;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> order;  // guarded by mutex
    int held = 0;            // guarded by mutex
    bool released = false;   // guarded by mutex
};

TEST(ThumbLoaderThreads, PositionsOnScreenAreMadeBeforeTheRest) {
    GatedHost host;
    host.listSize = 400;
    host.holdFirst = std::min(ThumbLoader::workerCount(), host.listSize);
    CThumbView view(&host, nullptr);
    layOutUnshown(view);
    int finished = 0;
    QObject::connect(&view, &CThumbView::loadFinished, [&](int run) { finished = run; });
    view.startLoading();
    ASSERT_TRUE(host.waitHeld(host.holdFirst));
    // With every worker held, the user scrolls to the end of the grid.
    view.doItemsLayout();
    view.scrollToBottom();
    QApplication::processEvents();
    ASSERT_GT(view.verticalScrollBar()->value(), 0);
    std::set<int> onScreen;
    for (int p = 0; p < host.listSize; ++p) {
        if (view.visualRect(view.gridModel()->index(p)).intersects(view.viewport()->rect())) {
            onScreen.insert(p);
        }
    }
    ASSERT_FALSE(onScreen.empty());
    ASSERT_GT(*onScreen.begin(), host.listSize / 2);
    host.release();
    ASSERT_TRUE(waitForRun(view, finished));
    std::lock_guard<std::mutex> lock(host.mutex);
    ASSERT_EQ(static_cast<int>(host.order.size()), host.listSize);
    auto madeAt = [&](int position) {
        return std::find(host.order.begin(), host.order.end(), position) - host.order.begin();
    };
    // Every cell on screen was made before a cell from the middle of the
    // list, which plain ascending order would have made first.
    for (int p : onScreen) EXPECT_LT(madeAt(p), madeAt(host.listSize / 2)) << p;
}

TEST(ThumbLoaderThreads, ViewDestroyedWhileLoading) {
    DrawingHost host;
    host.listSize = 2000;
    for (int i = 0; i < 5; ++i) {
        auto view = std::make_unique<CThumbView>(&host, nullptr);
        view->startLoading();
        QApplication::processEvents();
        if (i % 2 == 0) {
            view->stopLoading();
            EXPECT_FALSE(view->isLoading());
            EXPECT_EQ(view->gridModel()->rowCount(), 2000);
        }
        view.reset();  // the destructor stops and joins a running loader
        QApplication::processEvents();
    }
}

}  // namespace
}  // namespace lorvex
