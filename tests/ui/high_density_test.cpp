// On a dense screen (a device-pixel ratio of 2) the grid's cells and the
// picture view use every device pixel: nothing is drawn at ratio 1 and blown
// up. These tests need the ratio from the start of the program, so they run
// in a second ctest entry of this program under QT_SCALE_FACTOR=2 and skip
// in the ordinary run.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPixmap>
#include <filesystem>
#include <functional>

#include "support/temp_dir.h"
#include "ui/mainfrm.h"
#include "ui/quilletview.h"
#include "ui/session.h"
#include "ui/source_ui/dirtreectrl.h"
#include "ui/thumbview.h"
#include "ui/ui_test_util.h"

namespace lorvex {
namespace {

namespace fs = std::filesystem;

using testing::waitFor;

// One-pixel black and white squares: any smoothing or a second scaling
// shows up as grey.
QImage checkerboard(int side) {
    QImage image(side, side, QImage::Format_RGB32);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x)
            image.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    }
    return image;
}

class HighDensity : public ::testing::Test {
  protected:
    void SetUp() override {
        if (qgetenv("QT_SCALE_FACTOR") != "2") GTEST_SKIP() << "runs under QT_SCALE_FACTOR=2";
        fs::create_directories(fs::path(program.path()) / "_cfg");
        fs::create_directories(fs::path(home.path()) / "pics");
        ASSERT_TRUE(checkerboard(64).save(QString::fromStdString(home.file("pics/board.png"))));
        AppSession::Options options;
        options.programDir = program.path();
        options.treeRoot = QString::fromStdString(home.path());
        options.openUrl = [](const QUrl&) {};
        session = std::make_unique<AppSession>(std::move(options));
        session->frame()->resize(800, 600);
        session->frame()->show();
        ASSERT_EQ(session->frame()->devicePixelRatioF(), 2.0);
        int finished = 0;
        QObject::connect(session->thumbView(), &CThumbView::loadFinished,
                         [&finished](int run) { finished = run; });
        ASSERT_NE(session->dirTree()->selectPath(QString::fromStdString(home.file("pics"))),
                  nullptr);
        ASSERT_TRUE(waitFor([&] { return finished == session->thumbView()->runNumber(); }));
    }

    testing::TempDir program;
    testing::TempDir home;
    std::unique_ptr<AppSession> session;
};

TEST_F(HighDensity, GridCellsHaveADevicePixelForEveryDevicePixel) {
    ThumbGridModel* grid = session->thumbView()->gridModel();
    ASSERT_EQ(grid->rowCount(), 1);
    const QImage& cell = grid->cell(0);
    EXPECT_EQ(cell.size(), QSize(200, 200));
    EXPECT_EQ(cell.devicePixelRatio(), 2.0);
    const auto pixmap = grid->data(grid->index(0), Qt::DecorationRole).value<QPixmap>();
    EXPECT_EQ(pixmap.devicePixelRatio(), 2.0);
    // The frame is one logical pixel, two device pixels, wide and sharp.
    for (int d : {0, 1, 198, 199}) EXPECT_EQ(cell.pixel(d, 100), qRgb(192, 192, 192)) << d;
    EXPECT_NE(cell.pixel(2, 100), qRgb(192, 192, 192));
}

TEST_F(HighDensity, ThePictureViewDrawsEveryPicturePixelOnWholeDevicePixels) {
    CThumbView* grid = session->thumbView();
    grid->setCurrentIndex(grid->gridModel()->index(0));
    session->openPictureView();
    CQuilletView* view = session->pictureView();
    ASSERT_TRUE(waitFor([view] {
        view->viewport()->repaint();
        return view->scrollableSize() == QSize(64, 64);
    }));
    const QImage& frame = view->lastFrame();
    EXPECT_EQ(frame.devicePixelRatio(), 2.0);
    EXPECT_EQ(frame.size(), view->viewport()->size() * 2);
    // Centred at zoom 1: picture pixel (x, y) is the 2 x 2 device block at
    // the picture's origin + 2 * (x, y), in its own colour, never grey.
    const QSize client = view->viewport()->size();
    const int x0 = (client.width() - 64) / 2 * 2;
    const int y0 = (client.height() - 64) / 2 * 2;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const QRgb want = (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
            for (int dy = 0; dy < 2; ++dy) {
                for (int dx = 0; dx < 2; ++dx) {
                    ASSERT_EQ(frame.pixel(x0 + 2 * x + dx, y0 + 2 * y + dy), want) << x << "," << y;
                }
            }
        }
    }
}

}  // namespace
}  // namespace lorvex
