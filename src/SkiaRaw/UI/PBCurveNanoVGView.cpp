// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaRaw/UI/PBCurveNanoVGView.h"

#include "Develop/Textures/ToneCurveTexture.h"
#include "Platform/Dispatch/MainQueue.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>

namespace vt {

namespace {

// Shows the tone curve and turns pointer events into edits of it. The mouse handlers hand
// positions and the widget's size to the editor, and apply turns the returned Outcome into a
// scheduled draw, a change report, or both. New points or histograms set from outside schedule a
// draw but send no report. Draw requests are merged by one flag and end in paintEvent, which calls
// drawNow; curve, histogram and handles share a space where y = 0 is the bottom edge.
constexpr int kCurveSamples = 160;
const QColor kCurveBackground(22, 22, 22);
const QColor kGrid(58, 58, 58);
const QColor kHistogram(140, 140, 140, 110);
const QColor kCurve(240, 240, 240);
const QColor kDragged(255, 200, 0);
const QColor kGuide(255, 200, 0, 110);

}  // namespace

PBCurveNanoVGView::PBCurveNanoVGView(const QRect& frame, QWidget* parent) : QWidget(parent) {
    if (!frame.isNull()) setGeometry(frame);
    // Qt does not erase the background of an opaque widget first, so drawNow has to cover the
    // whole area, which its first fill does.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void PBCurveNanoVGView::setCurvePoints(const float* xy, int count) {
    editor_.setPoints(xy, count);
    scheduleDraw();
}

void PBCurveNanoVGView::updateHistogram(const float* before, const float* after) {
    // The flags tell whether a histogram exists. A null pointer clears the flag and leaves the old
    // numbers in the array; a non-null one must point to 64 floats.
    haveBefore_ = before != nullptr;
    haveAfter_ = after != nullptr;
    if (before) std::copy_n(before, 64, histBefore_.begin());
    if (after) std::copy_n(after, 64, histAfter_.begin());
    scheduleDraw();
}

void PBCurveNanoVGView::emitChanged(bool final) {
    if (!onChanged) return;
    // The pairs live in this local copy, so the pointer is valid during the callback and the
    // receiver must copy what it wants to keep.
    const std::vector<float> points = editor_.pairs();
    onChanged(points.data(), editor_.count(), final);
}

void PBCurveNanoVGView::apply(ToneCurveEditor::Outcome outcome) {
    if (outcome.redraw) scheduleDraw();
    if (outcome.report != ToneCurveEditor::Report::none) emitChanged(outcome.report == ToneCurveEditor::Report::final);
}

void PBCurveNanoVGView::press(QMouseEvent* event, int clickCount) {
    const QPointF p = event->position();
    const float W = static_cast<float>(width()), H = static_cast<float>(height());
    if (event->button() == Qt::RightButton) {
        apply(editor_.rightMouseDown(static_cast<float>(p.x()), static_cast<float>(p.y()), W, H));
    } else if (event->button() == Qt::LeftButton) {
        const bool option = event->modifiers().testFlag(Qt::AltModifier);
        apply(editor_.mouseDown(static_cast<float>(p.x()), static_cast<float>(p.y()), W, H, clickCount, option));
    }
    event->accept();
}

void PBCurveNanoVGView::mousePressEvent(QMouseEvent* event) { press(event, 1); }
// Qt delivers the second press of a double click here instead of to mousePressEvent, so this is
// where the editor learns of a click count of 2.
void PBCurveNanoVGView::mouseDoubleClickEvent(QMouseEvent* event) { press(event, 2); }

void PBCurveNanoVGView::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return;
    const QPointF p = event->position();
    apply(editor_.mouseDragged(static_cast<float>(p.x()), static_cast<float>(p.y()), static_cast<float>(width()),
                               static_cast<float>(height())));
}

void PBCurveNanoVGView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) apply(editor_.mouseUp());
}

void PBCurveNanoVGView::scheduleDraw() {
    if (drawScheduled_) return;
    drawScheduled_ = true;
    // The queued block can run after the widget is gone; the guarded pointer is null by then.
    QPointer<PBCurveNanoVGView> weak(this);
    platform::onMain([weak] {
        if (!weak) return;
        // Cleared before update(), so that a change arriving after this turn can queue another
        // draw.
        weak->drawScheduled_ = false;
        weak->update();
    });
}

void PBCurveNanoVGView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    scheduleDraw();
}

void PBCurveNanoVGView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawNow(painter, width(), height());
}

void PBCurveNanoVGView::drawNow(QPainter& painter, double W, double H) {
    if (W < 4 || H < 4) return;
    ++drawCount_;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.fillRect(QRectF(0, 0, W, H), kCurveBackground);

    painter.setPen(QPen(kGrid, 1));
    for (int i = 1; i <= 7; ++i) {
        painter.drawLine(QPointF(W * i / 8, 0), QPointF(W * i / 8, H));
        painter.drawLine(QPointF(0, H * i / 8), QPointF(W, H * i / 8));
    }

    if (haveBefore_) {
        QPainterPath area;
        area.moveTo(0, H);
        // Each of the 64 bins is drawn at its centre: with W = 128, bin 0 sits at x = 1 and bin 63
        // at x = 127. The corners close the area at the bottom edge.
        for (int i = 0; i < 64; ++i) area.lineTo((i + 0.5) * W / 64, (1 - histBefore_[i]) * H);
        area.lineTo(W, H);
        area.closeSubpath();
        painter.fillPath(area, kHistogram);
    }

    const auto& xs = editor_.xs();
    const auto& ys = editor_.ys();
    QPolygonF curve;
    for (int i = 0; i <= kCurveSamples; ++i) {
        const float t = static_cast<float>(i) / kCurveSamples;
        // Clamped so that a curve value outside 0..1 runs along the edge instead of leaving the
        // area.
        const float v = std::clamp(pbSampleToneCurve(xs.data(), ys.data(), editor_.count(), t), 0.0f, 1.0f);
        curve << QPointF(t * W, (1 - v) * H);
    }
    painter.setPen(QPen(kCurve, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawPolyline(curve);

    const int dragged = editor_.dragPoint();
    // The index is −1 while nothing is dragged, and it is checked against the count before it is
    // used on the arrays.
    if (dragged >= 0 && dragged < editor_.count()) {
        const double gx = xs[dragged] * W, gy = (1 - ys[dragged]) * H;
        painter.setPen(QPen(kGuide, 1));
        painter.drawLine(QPointF(gx, 0), QPointF(gx, H));
        painter.drawLine(QPointF(0, gy), QPointF(W, gy));
    }

    painter.setPen(QPen(kCurve, 1.4));
    for (int i = 0; i < editor_.count(); ++i) {
        // Handles are 10 points wide, centred on their point and kept 1 point inside the widget.
        // With W = 200, x = 0 gives −5, raised to 1, and x = 1 gives 195, lowered to 189, so the
        // square ends at 199.
        const double left = std::min(std::max(xs[i] * W - 5, 1.0), W - 11);
        const double top = std::min(std::max((1 - ys[i]) * H - 5, 1.0), H - 11);
        painter.setBrush(i == dragged ? kDragged : kCurveBackground);
        painter.drawRect(QRectF(left, top, 10, 10));
    }
    painter.restore();
}

}  // namespace vt
