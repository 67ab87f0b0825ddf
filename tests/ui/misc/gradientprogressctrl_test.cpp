// The progress bar's pixels: background while nothing is filled, bands from
// the start colour at the left edge toward the end colour of the whole bar,
// the truncated percentage in the text colour, through the real paint path.
#include "ui/misc/gradientprogressctrl.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPixmap>

namespace lorvex {
namespace {

class GradientBarTest : public ::testing::Test {
  protected:
    void SetUp() override {
        bar.resize(206, 26);
        bar.setBkColor(QColor(240, 240, 240));
        bar.setStartColor(QColor(170, 170, 170));
        bar.setEndColor(QColor(0, 0, 0));
        bar.setTextColor(QColor(0, 255, 0));
        inside = bar.contentsRect();
        ASSERT_GT(inside.width(), 100);
    }
    // The painted contents, frame cut away.
    QImage contents() {
        return bar.grab().toImage().copy(inside).convertToFormat(QImage::Format_RGB32);
    }
    int countColour(const QImage& image, QRgb colour, QRect area) {
        int n = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x) n += image.pixel(x, y) == colour;
        return n;
    }

    CGradientProgressCtrl bar;
    QRect inside;
};

// Expected colour of column x of a bar w wide running from 170 grey to black.
QRgb expectedBand(int x, int w) {
    const int band = x / CGradientProgressCtrl::kBandWidth * CGradientProgressCtrl::kBandWidth;
    const int v = 170 - 170 * band / w;
    return qRgb(v, v, v);
}

TEST_F(GradientBarTest, NothingFilledShowsOnlyTheBackground) {
    struct Case {
        int lower, upper, pos;
        const char* why;
    } cases[] = {
        {0, 3, 0, "at the lower bound"},
        {0, 3, -1, "below the lower bound"},
        {0, 3, 4, "above the upper bound"},
        {2, 5, 2, "a lower bound above zero, position on it"},
    };
    for (const Case& c : cases) {
        bar.setRange(c.lower, c.upper);
        bar.setPos(c.pos);
        bar.setShowPercent(true);
        const QImage image = contents();
        EXPECT_EQ(countColour(image, qRgb(240, 240, 240), image.rect()),
                  image.width() * image.height())
            << c.why;
        EXPECT_TRUE(bar.percentText().isEmpty()) << c.why;
    }
}

TEST_F(GradientBarTest, FilledPartShowsBandsAcrossTheWholeBar) {
    bar.setRange(0, 4);
    bar.setPos(3);
    const QImage image = contents();
    const int w = image.width();
    const int fill = 3 * w / 4;
    const int y = image.height() / 2;
    EXPECT_EQ(image.pixel(0, y), qRgb(170, 170, 170));
    for (int x : {1, 5, w / 3, fill / 2, fill - 1}) {
        EXPECT_EQ(image.pixel(x, y), expectedBand(x, w)) << x;
    }
    EXPECT_EQ(image.pixel(fill, y), qRgb(240, 240, 240));
    EXPECT_EQ(image.pixel(w - 1, 0), qRgb(240, 240, 240));
    // The colour darkens from left to right and never reaches the end
    // colour inside the filled part.
    EXPECT_GT(qRed(image.pixel(4, y)), qRed(image.pixel(fill - 1, y)));
    EXPECT_GT(qRed(image.pixel(fill - 1, y)), 0);
    // A band keeps its colour when the bar fills further.
    bar.setPos(4);
    EXPECT_EQ(contents().pixel(fill / 2, y), expectedBand(fill / 2, w));
}

TEST_F(GradientBarTest, PercentageIsTruncatedAndDrawnInTheMiddle) {
    const struct {
        int pos;
        const char* text;
    } steps[] = {{1, "33%"}, {2, "66%"}, {3, "100%"}};
    bar.setRange(0, 3);
    for (const auto& step : steps) {
        bar.setPos(step.pos);
        EXPECT_EQ(bar.percentText().toStdString(), step.text);
    }
    bar.setPos(2);
    const QImage plain = contents();
    bar.setShowPercent(true);
    const QImage withText = contents();
    const QRgb green = qRgb(0, 255, 0);
    const int w = withText.width();
    const QRect middle(w / 2 - 30, 0, 60, withText.height());
    EXPECT_GT(countColour(withText, green, middle), 10);
    EXPECT_EQ(countColour(plain, green, plain.rect()), 0);
    // Nothing outside the middle changes.
    for (int x : {0, 10, w / 2 - 40, w / 2 + 40, w - 1}) {
        EXPECT_EQ(withText.pixel(x, 2), plain.pixel(x, 2)) << x;
    }
}

TEST_F(GradientBarTest, StepMovesThePosition) {
    bar.setRange(0, 100);
    bar.setPos(20);
    bar.stepIt();
    EXPECT_EQ(bar.pos(), 30);
    bar.setStep(5);
    bar.stepIt();
    EXPECT_EQ(bar.pos(), 35);
    EXPECT_EQ(bar.percentText(), QStringLiteral("35%"));
}

TEST_F(GradientBarTest, StartsWithTheButtonFaceBackground) {
    CGradientProgressCtrl fresh;
    EXPECT_EQ(fresh.bkColor(), fresh.palette().color(QPalette::Button));
    EXPECT_EQ(fresh.startColor(), QColor(255, 0, 0));
    EXPECT_EQ(fresh.endColor(), QColor(0, 0, 255));
    EXPECT_EQ(fresh.textColor(), QColor(255, 255, 255));
    EXPECT_FALSE(fresh.showPercent());
    EXPECT_EQ(fresh.upper(), 100);
}

}  // namespace
}  // namespace lorvex
