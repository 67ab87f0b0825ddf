// The grid and its loader over a host that serves thumbnails drawn in memory:
// cell pictures, labels before pictures, restarts mid-run, selection rules.
#include "ui/thumbview.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QTest>
#include <atomic>
#include <chrono>
#include <thread>

#include "hub/message_hub.h"
#include "hub/messages.h"
#include "ui/ui_test_util.h"

namespace lorvex {
namespace {

// Colours the cell tests expect where no picture covers a cell and along its one-pixel border;
// both cell tests compare pixels against these values.
const QRgb kBack = qRgb(100, 100, 100);
const QRgb kFrame = qRgb(192, 192, 192);

// Serves thumbnails painted in memory instead of decoded from files, and records what the view
// reports back (current items, counted hits, opens) so the tests can check the calls.
class MemoryHost : public CThumbView::Host {
  public:
    // Each list is a set of labels and one colour per picture; a colour
    // of 0 stands for a file that cannot be decoded.
    std::vector<std::string> labels;
    std::vector<QRgb> colours;
    // Atomic because makeThumbnail reads it on the loader thread while a test may change it from
    // the test thread.
    std::atomic<int> delayMs{0};
    // Stays true unless makeThumbnail is ever called on the thread that built the host; the first
    // test asserts it stayed true.
    std::atomic<bool> onLoaderThread{true};
    std::vector<int> current;
    std::vector<int> hits;
    int openCount = 0;
    // Captured when the fixture builds the host, which happens on the test's own thread.
    std::thread::id uiThread = std::this_thread::get_id();

    bool takeSnapshot(ThumbSnapshot* s) override {
        // With no labels there is nothing to load; EmptyListShowsEmptyGrid still expects
        // loadFinished for the run.
        if (labels.empty()) return false;
        s->sourceMode = 1;
        s->labels = labels;
        // Each path carries its picture's colour as a decimal string, which makeThumbnail parses
        // back with stoul.
        for (QRgb c : colours) s->paths.push_back(std::to_string(c));
        return true;
    }
    ThumbResult makeThumbnail(const ThumbSnapshot& s, int position, QImage* thumb,
                              QPoint* offset) override {
        if (std::this_thread::get_id() == uiThread) onLoaderThread = false;
        if (delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs.load()));
        QRgb colour = static_cast<QRgb>(std::stoul(s.paths[position]));
        // A colour of 0 reports the picture as passed over, so its cell must stay blank.
        if (colour == 0) return ThumbResult::kPassedOver;
        *thumb = QImage(100, 75, QImage::Format_RGB32);
        thumb->fill(colour);
        *offset = QPoint(0, 12);
        return ThumbResult::kMade;
    }
    void itemBecameCurrent(int p) override { current.push_back(p); }
    // Appended once per report, so a test can check both order and count of hits.
    void countHit(int p) override { hits.push_back(p); }
    void openPictureView() override { ++openCount; }
    void selectionChanged() override {}
    void showContextMenu(const QPoint&, bool) override {}
    void answerSelectionTags(selection_tags_query*) override {}

    // Replaces both lists, so a later load sees only the new pictures; n of 0 gives an empty list.
    void setList(int n, QRgb colour) {
        labels.clear();
        colours.clear();
        for (int i = 0; i < n; ++i) {
            labels.push_back("pic" + std::to_string(i) + ".jpg");
            colours.push_back(colour);
        }
    }
};

using testing::waitFor;

class ThumbViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        view.resize(600, 400);
        view.show();
        // Remembers the run number of the last finished load.
        QObject::connect(&view, &CThumbView::loadFinished, [this](int run) { finishedRun = run; });
    }
    bool loadAndWait() {
        view.startLoading();
        // Waits for the finish of this run, not of an earlier one that may still report late.
        return waitFor([this] { return finishedRun == view.runNumber(); });
    }

    // Declared before the view, so the view is destroyed first and never outlives the hub or host
    // it points to.
    MessageHub hub;
    MemoryHost host;
    CThumbView view{&host, &hub};
    int finishedRun = 0;
};

TEST_F(ThumbViewTest, CellHasBackgroundPictureAtOffsetAndFrame) {
    host.setList(1, qRgb(200, 10, 20));
    ASSERT_TRUE(loadAndWait());
    const QImage& cell = view.gridModel()->cell(0);
    ASSERT_EQ(cell.size(), QSize(100, 100));
    struct Case {
        const char* reason;
        QPoint at;
        QRgb expected;
    };
    // The 100x75 picture at offset (0,12) fills rows 12 to 86; rows 5 and 94 are background, and
    // the frame covers column 0 and the corner (99,99) even over the picture.
    const Case cases[] = {
        {"background above the picture", {50, 5}, kBack},
        {"background below the picture", {50, 94}, kBack},
        {"first picture row", {50, 12}, qRgb(200, 10, 20)},
        {"last picture row", {50, 86}, qRgb(200, 10, 20)},
        {"frame over the background", {0, 0}, kFrame},
        {"frame over the picture", {0, 50}, kFrame},
        {"frame bottom right", {99, 99}, kFrame},
    };
    for (const Case& c : cases) EXPECT_EQ(cell.pixel(c.at), c.expected) << c.reason;
    // Every thumbnail must have been made away from the test thread.
    EXPECT_TRUE(host.onLoaderThread);
}

// Cells are written straight into their pixels when they can be; they
// must be the painter's cells exactly, whatever the fit and the picture's
// layout (one with an alpha channel is painted over the background).
TEST(ThumbViewCell, DirectCellsAreThePaintersCells) {
    // Reference cell made with QPainter: background, picture at its offset, then the frame.
    auto painted = [](const QImage& thumbnail, QPoint offset) {
        QImage cell(100, 100, QImage::Format_RGB32);
        cell.fill(kBack);
        QPainter painter(&cell);
        painter.drawImage(QRect(offset, thumbnail.size()), thumbnail);
        painter.setPen(QPen(QColor(kFrame), 1));
        painter.setBrush(Qt::NoBrush);
        // A 1-pixel pen on a rectangle starting at 0.5 covers pixel columns and rows 0 and 99
        // exactly.
        painter.drawRect(QRectF(0.5, 0.5, 99, 99));
        painter.end();
        return cell.convertToFormat(CThumbView::kCellFormat);
    };
    auto noisy = [](int w, int h, QImage::Format format) {
        QImage image(w, h, format);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // Varied pixels so any misplaced row or column shows; at x=1, y=0, v is 37 and
                // alpha is 5.
                const int v = (x * 37 + y * 91 + x * y) & 255;
                image.setPixel(x, y, qRgba(v, 255 - v, (v * 7) & 255, (x * 5) & 255));
            }
        }
        return image;
    };
    struct Case {
        int w, h;
        QPoint offset;
        QImage::Format format;
    };
    // Offsets centre each picture: 100-75 leaves 25, so 12; (100-1)/2 gives 49; a 60x40 picture
    // sits at (20,30).
    const Case cases[] = {
        {100, 75, {0, 12}, QImage::Format_RGB32},  {75, 100, {12, 0}, QImage::Format_RGB32},
        {100, 100, {0, 0}, QImage::Format_RGB32},  {1, 100, {49, 0}, QImage::Format_RGB32},
        {100, 1, {0, 49}, QImage::Format_RGB32},   {100, 75, {0, 12}, QImage::Format_ARGB32},
        {60, 40, {20, 30}, QImage::Format_RGB888},
    };
    for (const Case& c : cases) {
        const QImage thumbnail = noisy(c.w, c.h, c.format);
        const QImage cell = CThumbView::drawCell(thumbnail, c.offset);
        EXPECT_EQ(cell.format(), CThumbView::kCellFormat);
        // Whole-image equality, so a single differing pixel fails the case.
        EXPECT_TRUE(cell == painted(thumbnail, c.offset))
            << c.w << "x" << c.h << " at " << c.offset.x() << "," << c.offset.y();
    }
}

TEST_F(ThumbViewTest, LabelsComeFirstAndUndecodablePicturesStayBlank) {
    host.setList(3, qRgb(0, 200, 0));
    host.colours[1] = 0;
    // A delay per picture so the checks just below run before any picture is made.
    host.delayMs = 30;
    view.startLoading();
    // Labels are in place before any picture arrives.
    ASSERT_EQ(view.gridModel()->rowCount(), 3);
    EXPECT_EQ(view.gridModel()->data(view.gridModel()->index(2), Qt::DisplayRole).toString(),
              QStringLiteral("pic2.jpg"));
    for (int p = 0; p < 3; ++p) EXPECT_TRUE(view.gridModel()->isBlank(p));
    ASSERT_TRUE(waitFor([this] { return finishedRun == view.runNumber(); }));
    EXPECT_FALSE(view.gridModel()->isBlank(0));
    EXPECT_TRUE(view.gridModel()->isBlank(1));
    EXPECT_FALSE(view.gridModel()->isBlank(2));
}

TEST_F(ThumbViewTest, EmptyListShowsEmptyGrid) {
    host.setList(0, 0);
    ASSERT_TRUE(loadAndWait());
    EXPECT_EQ(view.gridModel()->rowCount(), 0);
}

TEST_F(ThumbViewTest, RestartMidRunDropsTheOldRunsCells) {
    host.setList(200, qRgb(255, 0, 0));
    host.delayMs = 2;
    view.startLoading();
    // With 200 pictures at 2 ms each, the first run is still loading when the first cell appears.
    ASSERT_TRUE(waitFor([this] { return !view.gridModel()->isBlank(0); }));
    EXPECT_TRUE(view.isLoading());
    host.setList(5, qRgb(0, 0, 255));
    host.delayMs = 0;
    ASSERT_TRUE(loadAndWait());
    // Let any queued cell of the first run arrive; it must be dropped.
    QApplication::processEvents();
    ASSERT_EQ(view.gridModel()->rowCount(), 5);
    for (int p = 0; p < 5; ++p) {
        // The centre pixel lies inside the picture rows 12 to 86, so it shows the picture's
        // colour.
        EXPECT_EQ(view.gridModel()->cell(p).pixel(50, 50), qRgb(0, 0, 255)) << p;
    }
}

TEST_F(ThumbViewTest, DestroyingTheViewMidRunJoinsTheLoader) {
    auto other = std::make_unique<CThumbView>(&host, &hub);
    // The fixture's view plus this one are both registered with the hub.
    ASSERT_EQ(hub.registered(), 2);
    host.setList(300, qRgb(1, 2, 3));
    host.delayMs = 2;
    other->startLoading();
    ASSERT_TRUE(waitFor([&] { return !other->gridModel()->isBlank(0); }));
    // The first cell shows the loader is running, so the reset happens mid-run.
    other.reset();  // stops and joins; queued cells for it are discarded
    QApplication::processEvents();
    // The destroyed view has left the hub.
    EXPECT_EQ(hub.registered(), 1);
}

TEST_F(ThumbViewTest, ClicksMakeItemsCurrentAndCountEachNewPositionOnce) {
    host.setList(3, qRgb(9, 9, 9));
    ASSERT_TRUE(loadAndWait());
    auto click = [this](int p) {
        QRect r = view.visualRect(view.gridModel()->index(p));
        QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    };
    click(0);
    click(1);
    click(1);
    click(0);
    // A hit is counted only when the clicked position differs from the current one: the second
    // click on 1 counts nothing, the return to 0 counts.
    EXPECT_EQ(host.hits, (std::vector<int>{0, 1, 0}));
    EXPECT_EQ(host.current.back(), 0);
    // A new load starts counting afresh: the first click on 0 counts.
    ASSERT_TRUE(loadAndWait());
    click(0);
    EXPECT_EQ(host.hits.back(), 0);
    EXPECT_EQ(host.hits.size(), 4u);
}

TEST_F(ThumbViewTest, DoubleClickOnAnItemOpensThePictureView) {
    host.setList(2, qRgb(9, 9, 9));
    ASSERT_TRUE(loadAndWait());
    QRect r = view.visualRect(view.gridModel()->index(1));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    QTest::mouseDClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    // Across the whole sequence of click, press and double click, the picture view opens exactly
    // once.
    EXPECT_EQ(host.openCount, 1);
}

TEST_F(ThumbViewTest, SelectionQueryIsAnsweredOnlyOnce) {
    ASSERT_EQ(hub.registered(), 1);
    host.setList(4, qRgb(9, 9, 9));
    ASSERT_TRUE(loadAndWait());
    view.selectionModel()->select(view.gridModel()->index(3), QItemSelectionModel::Select);
    view.selectionModel()->select(view.gridModel()->index(1), QItemSelectionModel::Select);
    SelectionQuery query;
    hub.Send(MSG_SELECTION_QUERY, &query);
    ASSERT_EQ(query.count, 2);
    ASSERT_NE(query.positions, nullptr);
    EXPECT_EQ(query.positions[0], 1);
    // Positions come back ascending although 3 was selected before 1.
    EXPECT_EQ(query.positions[1], 3);
    int32_t* first = query.positions;
    view.selectionModel()->clearSelection();
    // A query whose positions are already filled is not answered again, even though the selection
    // changed.
    hub.Send(MSG_SELECTION_QUERY, &query);  // pointer already set: left alone
    EXPECT_EQ(query.count, 2);
    EXPECT_EQ(query.positions, first);
    // The caller owns and frees the positions array.
    delete[] query.positions;

    SelectionQuery wrong;
    wrong.magic = 0x1234;
    view.selectionModel()->select(view.gridModel()->index(0), QItemSelectionModel::Select);
    hub.Send(MSG_SELECTION_QUERY, &wrong);
    // With a magic value other than the one the view accepts, the query stays unanswered although
    // an item is selected.
    EXPECT_EQ(wrong.count, 0);
    EXPECT_EQ(wrong.positions, nullptr);
}

}  // namespace
}  // namespace lorvex
