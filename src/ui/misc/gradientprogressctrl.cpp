/*
 * Draws a framed progress bar whose filled part is a banded colour blend, running left to right
 * from the start colour to the end colour, with optional centred percentage text. Each setter
 * stores its value and schedules a repaint. paintEvent renders the whole bar into an off-screen
 * image the size of the contents rectangle and copies it to the widget before the frame is drawn.
 */
#include "ui/misc/gradientprogressctrl.h"

#include <QPainter>
#include <QPalette>
#include <algorithm>
#include <cstdint>

namespace lorvex {
namespace {

// start + (end - start) * x / width, per channel, truncated toward zero.
int blend(int start, int end, int x, int width) {
    // The 64-bit multiply keeps (end - start) * x from overflowing on wide bars. Example: start 0,
    // end 255, x 100 and width 200 give 127.
    return start + static_cast<int>(static_cast<int64_t>(end - start) * x / width);
}

}  // namespace

CGradientProgressCtrl::CGradientProgressCtrl(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("GradientProgress"));
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    // Until setBkColor is called, the empty part uses the palette's button colour.
    background_ = palette().color(QPalette::Button);
}

void CGradientProgressCtrl::setRange(int lower, int upper) {
    lower_ = lower;
    upper_ = upper;
    update();
}

void CGradientProgressCtrl::setPos(int pos) {
    if (pos == pos_) return;
    pos_ = pos;
    update();
}

void CGradientProgressCtrl::setStartColor(const QColor& colour) {
    start_ = colour;
    update();
}

void CGradientProgressCtrl::setEndColor(const QColor& colour) {
    end_ = colour;
    update();
}

void CGradientProgressCtrl::setBkColor(const QColor& colour) {
    background_ = colour;
    update();
}

void CGradientProgressCtrl::setTextColor(const QColor& colour) {
    text_ = colour;
    update();
}

void CGradientProgressCtrl::setShowPercent(bool show) {
    showPercent_ = show;
    update();
}

QString CGradientProgressCtrl::percentText() const {
    if (!filled()) return QString();
    // Example: pos 37 with upper 200 gives "18%", truncated.
    const int64_t percent = static_cast<int64_t>(pos_) * 100 / upper_;
    return QStringLiteral("%1%").arg(percent);
}

QColor CGradientProgressCtrl::bandColor(int x, int width) const {
    if (width <= 0) return start_;
    return QColor(blend(start_.red(), end_.red(), x, width),
                  blend(start_.green(), end_.green(), x, width),
                  blend(start_.blue(), end_.blue(), x, width));
}

void CGradientProgressCtrl::render(QImage* image) const {
    image->fill(background_);
    if (!filled()) return;
    const int width = image->width();
    const int height = image->height();
    // Example: pos 50, upper 100 and a 200-pixel image give fill 100; the last band is cut so it
    // ends exactly at fill.
    const int fill = static_cast<int>(static_cast<int64_t>(pos_) * width / upper_);
    QPainter painter(image);
    // Bands are placed along the whole bar, so a band keeps its colour as
    // the filled part grows over it.
    for (int x = 0; x < fill; x += kBandWidth) {
        painter.fillRect(QRect(x, 0, std::min(kBandWidth, fill - x), height), bandColor(x, width));
    }
    if (showPercent_) {
        QFont font = painter.font();
        font.setStyleStrategy(QFont::NoAntialias);
        painter.setFont(font);
        painter.setPen(text_);
        painter.setBackgroundMode(Qt::TransparentMode);
        painter.drawText(QRect(0, 0, width, height), Qt::AlignCenter, percentText());
    }
}

void CGradientProgressCtrl::paintEvent(QPaintEvent* event) {
    const QRect inside = contentsRect();
    if (!inside.isEmpty()) {
        // The buffer is reallocated only when the contents size changes, and render fills all of
        // it each time.
        if (buffer_.size() != inside.size()) {
            buffer_ = QImage(inside.size(), QImage::Format_RGB32);
        }
        render(&buffer_);
        QPainter painter(this);
        painter.drawImage(inside.topLeft(), buffer_);
    }
    // Called after the bar so the frame is drawn on top of it.
    QFrame::paintEvent(event);  // the frame around it
}

}  // namespace lorvex
