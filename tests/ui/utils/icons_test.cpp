// The toolbar's drawn glyphs are painted at the size and device-pixel ratio
// asked for, so a dense screen gets a glyph drawn at twice the size, not a
// 16-pixel one blown up; disabled glyphs come out in the style's grey.
#include "ui/utils/icons.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>

#include "shell/commands.h"

namespace lorvex {
namespace {

TEST(Icons, DrawnGlyphsAreSharpAtEveryDensity) {
    for (int id : {ID_ZOOM_LESS, ID_ZOOM_MORE, ID_ZOOM_FULL, ID_ZOOM_FIT_IMAGE, ID_ZOOM_FIT_WIDTH,
                   ID_ZOOM_FIT_HEIGHT, ID_ZOOM_LOCK, ID_EDIT_MODE}) {
        const QIcon icon = commandIcon(id);
        ASSERT_FALSE(icon.isNull()) << id;
        const QPixmap dense = icon.pixmap(QSize(16, 16), 2.0);
        EXPECT_EQ(dense.size(), QSize(32, 32)) << id;
        EXPECT_EQ(dense.devicePixelRatio(), 2.0) << id;
        // The same glyph drawn at 32 pixels, pixel for pixel.
        const QImage drawn = icon.pixmap(QSize(32, 32), 1.0).toImage();
        EXPECT_EQ(dense.toImage().convertToFormat(drawn.format()), drawn) << id;
        // ... and not the 16-pixel glyph doubled.
        const QImage doubled = icon.pixmap(QSize(16, 16), 1.0)
                                   .toImage()
                                   .scaled(32, 32)
                                   .convertToFormat(drawn.format());
        EXPECT_NE(doubled, drawn) << id;

        // Disabled: no colour left.
        const QImage disabled = icon.pixmap(QSize(16, 16), 1.0, QIcon::Disabled).toImage();
        for (int y = 0; y < disabled.height(); ++y) {
            for (int x = 0; x < disabled.width(); ++x) {
                const QColor c = disabled.pixelColor(x, y);
                if (c.alpha() == 0) continue;
                EXPECT_LE(std::abs(c.red() - c.blue()), 12) << id << " at " << x << "," << y;
            }
        }
    }
}

}  // namespace
}  // namespace lorvex
