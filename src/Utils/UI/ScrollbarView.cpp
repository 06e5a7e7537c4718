// SPDX-License-Identifier: GPL-3.0-or-later
#include "Utils/UI/ScrollbarView.h"

#include "Platform/UI/RowBandPainting.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>

namespace vt {

// Draws a scrollbar thumb that glides to its place and turns drags into scroll offsets. Each
// setter stores its value and calls thumbMoved, which animates shownThumbOffset_ towards
// thumbOffset(); every animation step repaints. Mouse presses and moves go through dragTo, which
// sets the offset the same way and then emits the signal, so offsets set from outside stay silent.
ScrollbarView::ScrollbarView(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::PointingHandCursor);
    thumbAnimation_ = new QVariantAnimation(this);
    thumbAnimation_->setDuration(100);
    thumbAnimation_->setEasingCurve(QEasingCurve::Linear);
    connect(thumbAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        shownThumbOffset_ = value.toDouble();
        update();
    });
}

void ScrollbarView::setScrollOffset(double offset) {
    // An unchanged offset must not restart the animation. It also ends the loop when a receiver of
    // the signal sets the same offset back.
    if (offset == scrollOffset_) return;
    scrollOffset_ = offset;
    thumbMoved();
}

void ScrollbarView::setContentHeight(double height) {
    contentHeight_ = height;
    thumbMoved();
}

void ScrollbarView::setViewHeight(double height) {
    viewHeight_ = height;
    thumbMoved();
}

double ScrollbarView::thumbHeight() const {
    // View 400 and content 1600 give 100; content 8000 would give 20 and is raised to 30, so the
    // thumb stays large enough to grab.
    if (contentHeight_ > 0) return std::max(viewHeight_ * viewHeight_ / contentHeight_, 30.0);
    return viewHeight_;
}

double ScrollbarView::thumbOffset() const {
    const double scrollable = contentHeight_ - viewHeight_;
    // With view 400, content 1600 and thumb 100, offset 600 is half of the scrollable 1200, so the
    // thumb sits at half of 300, which is 150.
    if (scrollable > 0) return scrollOffset_ / scrollable * (viewHeight_ - thumbHeight());
    return 0;
}

void ScrollbarView::thumbMoved() {
    thumbAnimation_->stop();
    // Starts from where the thumb is drawn now, so a change during a running animation carries on
    // without a jump.
    thumbAnimation_->setStartValue(shownThumbOffset_);
    thumbAnimation_->setEndValue(thumbOffset());
    thumbAnimation_->start();
}

void ScrollbarView::dragTo(double y) {
    isDragging_ = true;
    const double thumb = thumbHeight();
    // Centres the thumb on the pointer: at height 400 and thumb 100, y = 200 gives 150 / 300 =
    // 0.5. With content 1600 and view 400 that becomes offset 600.
    double fraction = (y - thumb * 0.5) / (height() - thumb);
    // Not at least 0 (NaN included) reads as 0.
    if (!(fraction >= 0)) fraction = 0;
    fraction = std::min(fraction, 1.0);
    const double offset = std::max(contentHeight_ - viewHeight_, 0.0) * fraction;
    // Only the user's drag is reported: an offset set from outside echoing back would
    // re-enter whoever set it.
    const bool moved = offset != scrollOffset_;
    setScrollOffset(offset);
    if (moved) emit scrollOffsetChanged(offset);
    // Needed even when the offset did not change, since a press alone changes the thumb's colour.
    update();
}

void ScrollbarView::mousePressEvent(QMouseEvent* event) {
    dragTo(event->position().y());
}

void ScrollbarView::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) dragTo(event->position().y());
}

void ScrollbarView::mouseReleaseEvent(QMouseEvent*) {
    isDragging_ = false;
    update();
}

void ScrollbarView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor track(Qt::gray);
    track.setAlphaF(0.2f);
    QColor thumb = isDragging_ ? QColor(Qt::white) : QColor(Qt::gray);
    thumb.setAlphaF(isDragging_ ? 0.8f : 0.6f);
    QPainterPath path;
    // The position is the animated one, whereas the height follows new sizes at once.
    path.addRoundedRect(QRectF(0, shownThumbOffset_, width(), thumbHeight()), 4, 4);
    // Repainted with every scrolled frame, the full height of the view: in bands, so that the
    // frame does not wait for Qt's thread pool.
    platform::paintInRowBands(painter, rect(), [&](QPainter& band) {
        band.fillRect(rect(), track);
        band.fillPath(path, thumb);
    });
}

}  // namespace vt
