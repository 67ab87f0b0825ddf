// The zoom value: the steps of More and Less, their limits, the fits and the
// status text.
#include "shell/zoom.h"

#include <gtest/gtest.h>

namespace lorvex {
namespace {

TEST(ZoomTest, MoreAndLessStepThroughTheTableAndDoubleOrHalveOutsideIt) {
    struct Case {
        float from;
        float in;
        float out;
        const char* why;
    };
    const Case cases[] = {
        {1.0f, 1.5f, 0.75f, "the start"},
        {0.5f, 0.75f, 0.25f, "below the table's middle"},
        {0.75f, 1.0f, 0.5f, "a table step both ways"},
        {1.5f, 2.0f, 1.0f, "a table step both ways"},
        {2.0f, 2.0f, 1.5f, "More stops at the limit"},
        {0.0625f, 0.125f, 0.0625f, "Less stops at the limit"},
        {0.8f, 1.6f, 0.4f, "a fitted value doubles or halves"},
        {1.2f, 2.4f, 0.6f, "and may go beyond 2.0 once"},
        {2.4f, 2.4f, 1.2f, "beyond 2.0 More does nothing"},
    };
    for (const Case& c : cases) {
        const Zoom zoom(c.from);
        EXPECT_EQ(zoom.zoomed_in().value(), c.in) << c.why;
        EXPECT_EQ(zoom.zoomed_out().value(), c.out) << c.why;
        // Both flags compare the start value with the constants directly, so 2.4 reports no More,
        // just as 2.0 does.
        EXPECT_EQ(zoom.can_zoom_in(), c.from < Zoom::kMax) << c.why;
        EXPECT_EQ(zoom.can_zoom_out(), c.from > Zoom::kMin) << c.why;
    }
    EXPECT_EQ(Zoom().value(), 1.0f);
}

// Here cw and ch are the client area and w and h the picture. For 800x600 over 1000x500, the width
// ratio is 800/1000 = 0.8 and the height ratio is 600/500 = 1.2. Fitting the image takes the
// smaller of the two, 0.8.
TEST(ZoomTest, FitsTakeTheRatiosOfTheClientAreaAndRefuseEmptySizes) {
    struct Case {
        Zoom::Fit fit;
        int32_t cw, ch, w, h;
        bool made;
        float zoom;
        const char* why;
    };
    const Case cases[] = {
        {Zoom::Fit::kImage, 800, 600, 1000, 500, true, 0.8f, "the smaller ratio"},
        {Zoom::Fit::kWidth, 800, 600, 1000, 500, true, 0.8f, "width ratio"},
        {Zoom::Fit::kHeight, 800, 600, 1000, 500, true, 1.2f, "height ratio"},
        {Zoom::Fit::kWidth, 200, 100, 57, 30, true, 200.0f / 57.0f, "single precision"},
        {Zoom::Fit::kImage, 0, 600, 1000, 500, false, 0, "empty client area"},
        {Zoom::Fit::kImage, 800, 600, 0, 0, false, 0, "no picture drawn yet"},
    };
    for (const Case& c : cases) {
        // Starting at 3.0 shows that a refused fit leaves the zoom untouched.
        Zoom zoom(3.0f);
        EXPECT_EQ(Zoom::fit(c.fit, c.cw, c.ch, c.w, c.h, &zoom), c.made) << c.why;
        // Equality is exact, so a fit must compute in float, as 200.0f / 57.0f does.
        EXPECT_EQ(zoom.value(), c.made ? c.zoom : 3.0f) << c.why;
    }
}

// The percent is the value times 100 with two decimals, so 0.0625 shows as 6.25%.
TEST(ZoomTest, PercentTextHasTwoDecimals) {
    EXPECT_EQ(Zoom().percent_text(), "100.00%");
    EXPECT_EQ(Zoom(1.5f).percent_text(), "150.00%");
    EXPECT_EQ(Zoom(0.0625f).percent_text(), "6.25%");
    EXPECT_EQ(Zoom(0.8f).percent_text(), "80.00%");
}

}  // namespace
}  // namespace lorvex
