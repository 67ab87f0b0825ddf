// Each glyph is a function that paints into a 16 x 16 box. The icon engine
// calls it at whatever size and device-pixel ratio the toolbar asks for, so
// the glyphs are drawn, never scaled, and stay sharp on a dense screen; the
// disabled look comes from the style, as for any other icon.
#include "ui/utils/icons.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>
#include <functional>
#include <utility>

#include "shell/commands.h"

namespace lorvex {
namespace {

// Glyphs draw in a 16 x 16 unit box; pixmap scales each axis by size / kSide, so a 32 x 32 pixmap
// paints at factor 2.
constexpr qreal kSide = 16;
const QColor kInk(40, 40, 40);
const QColor kAccent(30, 90, 170);

using Glyph = std::function<void(QPainter&)>;

class GlyphIconEngine final : public QIconEngine {
  public:
    explicit GlyphIconEngine(Glyph glyph) : glyph_(std::move(glyph)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        // A painter without a device falls back to ratio 1, so it gets a pixmap at the logical
        // size.
        const qreal ratio =
            painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1;
        // On a ratio-2 screen a 16 x 16 rect asks for a 32 x 32 pixmap; setting the ratio makes
        // drawPixmap fit it back into the 16 x 16 logical rect without scaling it down and
        // blurring it.
        QPixmap pm = pixmap(rect.size() * ratio, mode, state);
        pm.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, pm);
    }

    // size is in device pixels (QIcon passes the logical size times the
    // ratio); the glyph is painted to fill it.
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
        QPixmap pm(size);
        pm.fill(Qt::transparent);
        {
            QPainter p(&pm);
            p.setRenderHint(QPainter::Antialiasing);
            // Each axis is scaled on its own, so a non-square size stretches the glyph.
            p.scale(size.width() / kSide, size.height() / kSide);
            glyph_(p);
        }
        // Only these two modes pass through the style; Normal and Active keep the glyph's own ink
        // and accent.
        if (mode == QIcon::Disabled || mode == QIcon::Selected) {
            QStyleOption option;
            option.palette = QApplication::palette();
            pm = QApplication::style()->generatedIconPixmap(mode, pm, &option);
        }
        return pm;
    }

    // Any size can be drawn, so the requested size is always the actual one.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    // The copy holds a copy of the same glyph function and draws the same picture.
    QIconEngine* clone() const override { return new GlyphIconEngine(glyph_); }
    QString key() const override { return QStringLiteral("lorvex-glyph"); }

  private:
    Glyph glyph_;
};

QIcon drawn(Glyph glyph) {
    return QIcon(new GlyphIconEngine(std::move(glyph)));
}

// A magnifier with a sign inside the lens.
QIcon magnifier(bool plus) {
    return drawn([plus](QPainter& p) {
        p.setPen(QPen(kInk, 1.5));
        // The lens: its rect spans 1.5 to 11.5, so its centre is (6.5, 6.5).
        p.drawEllipse(QRectF(1.5, 1.5, 10, 10));
        p.setPen(QPen(kInk, 2.5, Qt::SolidLine, Qt::RoundCap));
        // The handle runs from the lens rim to the corner, thicker and round-capped.
        p.drawLine(QPointF(10.5, 10.5), QPointF(14.5, 14.5));
        p.setPen(QPen(kAccent, 1.5));
        // The minus bar always goes through the lens centre; for plus, a vertical bar crosses it
        // at that centre.
        p.drawLine(QPointF(4, 6.5), QPointF(9, 6.5));
        if (plus) p.drawLine(QPointF(6.5, 4), QPointF(6.5, 9));
    });
}

// Letters in a frame.
QIcon letters(const QString& text) {
    return drawn([text](QPainter& p) {
        QFont font = QApplication::font();
        // Three or more characters, as in "1:1" and "S/F", get 7 units so they fit inside the
        // frame; shorter texts get 9. The pixel size is in glyph units and scales with the
        // painter.
        font.setPixelSize(text.size() > 2 ? 7 : 9);
        font.setBold(true);
        p.setFont(font);
        p.setPen(QPen(kInk, 1));
        // Offset by half a unit and one unit narrower, so a 1-unit pen falls on whole pixels at 16
        // x 16.
        p.drawRect(QRectF(0.5, 0.5, kSide - 1, kSide - 1));
        p.setPen(kAccent);
        p.drawText(QRectF(0, 0, kSide, kSide), Qt::AlignCenter, text);
    });
}

// A frame with arrows pointing outwards: horizontally, vertically or both.
QIcon fit(bool horizontal, bool vertical) {
    return drawn([horizontal, vertical](QPainter& p) {
        p.setPen(QPen(kInk, 1));
        p.drawRect(QRectF(0.5, 0.5, kSide - 1, kSide - 1));
        p.setPen(QPen(kAccent, 1.2, Qt::SolidLine, Qt::RoundCap));
        // Each arrow is a shaft with two 2-unit barbs at both ends.
        if (horizontal) {
            p.drawLine(QPointF(3.5, 8), QPointF(12.5, 8));
            p.drawLine(QPointF(3.5, 8), QPointF(5.5, 6));
            p.drawLine(QPointF(3.5, 8), QPointF(5.5, 10));
            p.drawLine(QPointF(12.5, 8), QPointF(10.5, 6));
            p.drawLine(QPointF(12.5, 8), QPointF(10.5, 10));
        }
        if (vertical) {
            p.drawLine(QPointF(8, 3.5), QPointF(8, 12.5));
            p.drawLine(QPointF(8, 3.5), QPointF(6, 5.5));
            p.drawLine(QPointF(8, 3.5), QPointF(10, 5.5));
            p.drawLine(QPointF(8, 12.5), QPointF(6, 10.5));
            p.drawLine(QPointF(8, 12.5), QPointF(10, 10.5));
        }
    });
}

QIcon padlock() {
    return drawn([](QPainter& p) {
        p.setPen(QPen(kInk, 1.5));
        // Angles are in sixteenths of a degree: 0 to 180 * 16 draws the upper half, the shackle,
        // whose legs below run down into the body at 7.5.
        p.drawArc(QRectF(4.5, 1.5, 7, 8), 0, 180 * 16);
        p.drawLine(QPointF(4.5, 5.5), QPointF(4.5, 7.5));
        p.drawLine(QPointF(11.5, 5.5), QPointF(11.5, 7.5));
        p.fillRect(QRectF(3, 7.5, 10, 7), kAccent);
    });
}

// Style icons bypass GlyphIconEngine, so they keep the style's own sizes and look.
QIcon standard(QStyle::StandardPixmap which) {
    return QApplication::style()->standardIcon(which);
}

}  // namespace

QIcon commandIcon(int id) {
    switch (id) {
        case ID_PREVIOUS:
            return standard(QStyle::SP_ArrowLeft);
        case ID_NEXT:
            return standard(QStyle::SP_ArrowRight);
        case ID_ZOOM_LESS:
            return magnifier(false);
        case ID_ZOOM_MORE:
            return magnifier(true);
        case ID_ZOOM_FULL:
            return letters(QStringLiteral("1:1"));
        case ID_ZOOM_FIT_IMAGE:
            return fit(true, true);
        case ID_ZOOM_FIT_WIDTH:
            return fit(true, false);
        case ID_ZOOM_FIT_HEIGHT:
            return fit(false, true);
        case ID_ZOOM_LOCK:
            return padlock();
        case ID_EDIT_MODE:
            return letters(QStringLiteral("S/F"));
        case ID_EDIT_DELETE:
            return standard(QStyle::SP_TrashIcon);
        case ID_EDIT_COPY_TO:
            return standard(QStyle::SP_DialogSaveButton);
        // Ids without artwork get a null QIcon.
        default:
            return QIcon();
    }
}

QIcon pageIcon(const QString& title) {
    // Titles are compared exactly and case-sensitively; any other title, "Search" included, falls
    // through to the detailed-view icon.
    if (title == QLatin1String("Dir")) return standard(QStyle::SP_DirIcon);
    if (title == QLatin1String("DB")) return standard(QStyle::SP_DriveHDIcon);
    if (title == QLatin1String("Class")) return standard(QStyle::SP_FileDialogListView);
    if (title == QLatin1String("Album")) return standard(QStyle::SP_FileDialogContentsView);
    return standard(QStyle::SP_FileDialogDetailedView);
}

}  // namespace lorvex
