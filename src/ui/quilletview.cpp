/*
 * Paints one picture per paint event into a client-sized frame_ image, blits it to the viewport,
 * and turns mouse, wheel and key input into scrolling or calls on the Host. paintEvent asks the
 * host for the current picture and holds it only between acquireCurrent and releaseCurrent. In
 * that window renderFrame scales the picture by the host's zoom, centres it through backBuffer_
 * when it is smaller than the viewport, offsets it by the scroll bar values and then resets the
 * scroll ranges. When nothing is current, the previous frame_ is drawn again, so forgetFrame is
 * the way to blank the view.
 */
#include "ui/quilletview.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <cstring>

namespace lorvex {

namespace {

// Grey shown around a picture smaller than the window, and over the whole viewport when no frame
// has ever been rendered.
const QColor kBackGrey(128, 128, 128);

// A width x height (logical pixels) image with a pixel per device pixel.
QImage deviceImage(int width, int height, qreal ratio) {
    // QSize times the ratio gives the pixel count: 100 x 50 logical pixels at a ratio of 1.5
    // becomes a 150 x 75 image that still paints as 100 x 50.
    QImage image(QSize(width, height) * ratio, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    return image;
}

}  // namespace

// The host pointer is kept and called from painting and input handlers, so the host has to outlive
// the view.
CQuilletView::CQuilletView(Host* host, QWidget* parent) : QAbstractScrollArea(parent), host_(host) {
    setObjectName(QStringLiteral("CQuilletView"));
    setFrameShape(QFrame::Box);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The view paints every pixel itself; the background is never erased.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAttribute(Qt::WA_NoSystemBackground);
    // Strong focus lets the view take keyboard focus by click or tab, so the navigation keys in
    // keyPressEvent reach it.
    setFocusPolicy(Qt::StrongFocus);
}

QPoint CQuilletView::scrollPosition() const {
    return {horizontalScrollBar()->value(), verticalScrollBar()->value()};
}

// The pixel bytes are zeroed only when the image owns them alone; writing through bits() on a
// shared image would detach it first and clear only a fresh copy. The view is then reset to a null
// image either way.
void CQuilletView::forgetFrame() {
    for (QImage* image : {&frame_, &backBuffer_}) {
        if (!image->isNull() && image->isDetached()) {
            std::memset(image->bits(), 0, static_cast<size_t>(image->sizeInBytes()));
        }
        *image = QImage();
    }
    viewport()->update();
}

void CQuilletView::paintEvent(QPaintEvent*) {
    const QImage* picture = host_->acquireCurrent();
    if (picture != nullptr) {
        host_->setLastPictureSize(picture->width(), picture->height());
        host_->setPictureClientRect(viewport()->width(), viewport()->height());
        renderFrame(*picture, host_->zoom());
        host_->releaseCurrent();
    }
    // Nothing current (still decoding, or the decode failed): the last
    // frame stays on screen.
    QPainter painter(viewport());
    // Nothing has ever been rendered, or forgetFrame dropped it, so the whole viewport is grey.
    if (frame_.isNull()) {
        painter.fillRect(viewport()->rect(), kBackGrey);
        return;
    }
    painter.drawImage(0, 0, frame_);
    const QSize drawn = frame_.deviceIndependentSize().toSize();
    // frame_ keeps the viewport size of its last render; if the window grew while nothing was
    // current, the uncovered strips on the right and bottom are filled grey.
    if (drawn.width() < viewport()->width() || drawn.height() < viewport()->height()) {
        QRegion rest(viewport()->rect());
        rest -= QRect(QPoint(0, 0), drawn);
        for (const QRect& r : rest) painter.fillRect(r, kBackGrey);
    }
}

// Example: an 800 x 600 picture at zoom 0.5 is 400 x 300; in a 1000 x 700 viewport it is smaller,
// so the else branch centres it in a 1000 x 700 buffer at (300, 200) and both scroll ranges become
// 0.
void CQuilletView::renderFrame(const QImage& picture, float zoom) {
    const int cw = viewport()->width();
    const int ch = viewport()->height();
    const double scaledW = static_cast<double>(picture.width()) * zoom;
    const double scaledH = static_cast<double>(picture.height()) * zoom;
    const int sw = static_cast<int>(scaledW);
    const int sh = static_cast<int>(scaledH);
    const QPoint origin(-horizontalScrollBar()->value(), -verticalScrollBar()->value());

    // Sizes and positions are the window's own (logical) pixels; the images
    // have a pixel for every device pixel, so on a dense screen the picture
    // is scaled once, from its own pixels, and never blown up afterwards.
    const qreal ratio = viewport()->devicePixelRatioF();
    frame_ = deviceImage(std::max(cw, 1), std::max(ch, 1), ratio);
    frame_.fill(kBackGrey);
    QPainter painter(&frame_);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // Only when the scaled picture covers the viewport in both directions is it drawn straight
    // into the frame at the negated scroll offset, with no buffer.
    if (sw >= cw && sh >= ch) {
        backBuffer_ = QImage();
        painter.drawImage(QRect(origin, QSize(sw, sh)), picture);
    } else {
        // For each axis the buffer takes the viewport size if the picture fits it, or else the
        // scaled size. A 2000 x 300 picture in a 1000 x 700 viewport gives a 2000 x 700 buffer
        // with the picture at y0 = 200, scrolled horizontally only.
        const int bw = cw >= scaledW ? cw : sw;
        const int bh = ch >= scaledH ? ch : sh;
        backBuffer_ = deviceImage(std::max(bw, 1), std::max(bh, 1), ratio);
        backBuffer_.fill(kBackGrey);
        const int x0 = scaledW <= cw ? static_cast<int>((cw - scaledW) / 2) : 0;
        const int y0 = scaledH <= ch ? static_cast<int>((ch - scaledH) / 2) : 0;
        // A zoom small enough to truncate a side to 0 leaves the buffer plain grey.
        if (sw > 0 && sh > 0) {
            QPainter buffer(&backBuffer_);
            buffer.setRenderHint(QPainter::SmoothPixmapTransform, false);
            buffer.drawImage(QRect(x0, y0, sw, sh), picture);
        }
        painter.drawImage(origin, backBuffer_);
    }
    painter.end();
    // Ranges follow each render, so they always match the last zoom and viewport size.
    setScrollableSize(sw, sh);
}

void CQuilletView::setScrollableSize(int width, int height) {
    scrollable_ = QSize(width, height);
    const QSize client = viewport()->size();
    QScrollBar* h = horizontalScrollBar();
    QScrollBar* v = verticalScrollBar();
    // A page is one viewport and a single step a tenth of it, both at least 1. A 2000-wide picture
    // in a 1000-wide viewport gives a range of 0..1000 with steps of 100.
    h->setPageStep(std::max(client.width(), 1));
    v->setPageStep(std::max(client.height(), 1));
    h->setSingleStep(std::max(client.width() / 10, 1));
    v->setSingleStep(std::max(client.height() / 10, 1));
    // A narrower range clamps the current value, and Qt then reports the change through
    // scrollContentsBy, which schedules another paint.
    h->setRange(0, std::max(0, width - client.width()));
    v->setRange(0, std::max(0, height - client.height()));
}

void CQuilletView::scrollContentsBy(int, int) {
    // Nothing is shifted in place; the next paint rebuilds the whole frame from the new scroll bar
    // values.
    viewport()->update();
}

void CQuilletView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // Anchors the drag: the press point and the scroll position at that moment.
        dragStart_ = event->position().toPoint();
        dragStartScroll_ = scrollPosition();
    }
    QAbstractScrollArea::mousePressEvent(event);
}

void CQuilletView::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) {
        viewport()->setCursor(Qt::SizeAllCursor);
        const QPoint now = event->position().toPoint();
        const QSize client = viewport()->size();
        // Panning moves the content with the pointer. From scroll 200 with the press at x 500,
        // moving to x 450 sets 250. An axis whose picture fits the viewport is held at 0, and
        // setValue clamps the rest to the range.
        horizontalScrollBar()->setValue(client.width() < scrollable_.width()
                                            ? dragStartScroll_.x() + (dragStart_.x() - now.x())
                                            : 0);
        verticalScrollBar()->setValue(client.height() < scrollable_.height()
                                          ? dragStartScroll_.y() + (dragStart_.y() - now.y())
                                          : 0);
        viewport()->update();
    }
    QAbstractScrollArea::mouseMoveEvent(event);
}

void CQuilletView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) viewport()->unsetCursor();
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void CQuilletView::mouseDoubleClickEvent(QMouseEvent* event) {
    QAbstractScrollArea::mouseDoubleClickEvent(event);
    // The base handler runs first. Only a left double-click leaves the picture view.
    if (event->button() != Qt::LeftButton) return;
    host_->returnToThumbnails();
}

void CQuilletView::wheelEvent(QWheelEvent* event) {
    event->accept();
    const int delta = event->angleDelta().y();
    // Purely horizontal wheel motion does nothing.
    if (delta == 0) return;
    // High-resolution wheels report fractions of a notch; one step is a
    // whole notch of 120 in either direction.
    wheelRemainder_ += delta;
    // Only Ctrl zooms. The keypad flag is masked out, and any other modifier added to Ctrl turns
    // the wheel into navigation.
    const bool zoom = (event->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier;
    // Each whole step is consumed in turn, and a leftover fraction waits for later events. Two
    // events of 60 make one step, and +90 followed by -60 leaves 30. Rolling towards the user
    // zooms in or shows the next picture.
    while (wheelRemainder_ >= kWheelStep || wheelRemainder_ <= -kWheelStep) {
        const bool towardsUser = wheelRemainder_ < 0;
        wheelRemainder_ += towardsUser ? kWheelStep : -kWheelStep;
        if (zoom) {
            towardsUser ? host_->zoomIn() : host_->zoomOut();
        } else {
            towardsUser ? host_->showNext() : host_->showPrevious();
        }
    }
}

void CQuilletView::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_PageUp:
            host_->showPrevious();
            break;
        case Qt::Key_PageDown:
            host_->showNext();
            break;
        case Qt::Key_Home:
            host_->showFirst();
            break;
        case Qt::Key_End:
            host_->showLast();
            break;
        case Qt::Key_Escape:
            // Back to the grid, as a double-click; full screen stays.
            if (event->modifiers() == Qt::NoModifier) {
                host_->returnToThumbnails();
                event->accept();
                return;
            }
            break;
        default:
            break;
    }
    // Every key except an unmodified Escape continues to the base scroll-area handler after the
    // switch.
    QAbstractScrollArea::keyPressEvent(event);
}

}  // namespace lorvex
