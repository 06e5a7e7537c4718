// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaRaw/UI/PBScopeNanoVGView.h"

#include "Platform/Dispatch/MainQueue.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vt {

namespace {

// Paints a vectorscope in a widget: a density image beneath a graticule, colour targets and a
// white-balance marker. updateHistogram and setWBMarker only store state and call scheduleDraw,
// which posts one update() to the main queue; Qt then calls paintEvent, and drawNow paints from
// the stored fields. Image, marker and targets share one mapping, chroma (u, v) to (cx + span * u,
// cy - span * v), so a change to it must reach all three. Later strokes cover earlier ones, so the
// paint order matters.
constexpr double kTargetScale = 1.2;  // chroma length 1 sits at 1.2 R
// Fraction of R; also sets the gap the axis lines leave around the centre.
constexpr double kMarkerArm = 0.06;

QColor graticule(int alpha) { return QColor(200, 160, 60, alpha); }

QPen pen(const QColor& colour, double width, Qt::PenCapStyle cap = Qt::FlatCap, Qt::PenJoinStyle join = Qt::MiterJoin) {
    QPen p(colour, width, Qt::SolidLine, cap, join);
    return p;
}

// The six 75 % targets and their letters.
struct Target {
    char letter;
    // Chroma position, u to the right and v upwards.
    double u, v;
    QColor colour;
};
// Opposite colours are exact negations of each other: R and C, M and G, B and Y.
const Target kTargets[] = {
    {'R', -0.17186, 0.75, QColor::fromRgbF(1.0f, 0.25f, 0.25f, 0.85f)},
    {'M', 0.57814, 0.68123, QColor::fromRgbF(1.0f, 0.3f, 1.0f, 0.85f)},
    {'B', 0.75, -0.06877, QColor::fromRgbF(0.35f, 0.45f, 1.0f, 0.85f)},
    {'C', 0.17186, -0.75, QColor::fromRgbF(0.3f, 1.0f, 1.0f, 0.85f)},
    {'G', -0.57814, -0.68123, QColor::fromRgbF(0.35f, 1.0f, 0.4f, 0.85f)},
    {'Y', -0.75, 0.06877, QColor::fromRgbF(1.0f, 1.0f, 0.3f, 0.85f)},
};

// A letter as stroked outlines in a 0.62 × 1 box (units of the letter height, y down).
QPainterPath letterPath(char letter, double ox, double oy, double b) {
    // Each moveTo lifts the pen, so the result is a set of open strokes meant for a pen without a
    // brush. An unknown letter yields an empty path.
    QPainterPath p;
    auto P = [&](double x, double y) { return QPointF(ox + x * b, oy + y * b); };
    auto cubic = [&](double x1, double y1, double x2, double y2, double x, double y) {
        p.cubicTo(P(x1, y1), P(x2, y2), P(x, y));
    };
    switch (letter) {
    case 'R':
        p.moveTo(P(0, 1)), p.lineTo(P(0, 0)), p.lineTo(P(0.32, 0));
        cubic(0.62, 0, 0.62, 0.5, 0.32, 0.5);
        p.lineTo(P(0, 0.5)), p.moveTo(P(0.3, 0.5)), p.lineTo(P(0.6, 1));
        break;
    case 'M':
        p.moveTo(P(0, 1)), p.lineTo(P(0, 0)), p.lineTo(P(0.31, 0.58)), p.lineTo(P(0.62, 0)), p.lineTo(P(0.62, 1));
        break;
    case 'B':
        p.moveTo(P(0, 0)), p.lineTo(P(0, 1)), p.moveTo(P(0, 0)), p.lineTo(P(0.3, 0));
        cubic(0.58, 0, 0.58, 0.5, 0.3, 0.5);
        p.lineTo(P(0, 0.5)), p.moveTo(P(0, 0.5)), p.lineTo(P(0.34, 0.5));
        cubic(0.62, 0.5, 0.62, 1, 0.34, 1);
        p.lineTo(P(0, 1));
        break;
    case 'C':
        p.moveTo(P(0.6, 0.16));
        cubic(0.44, -0.06, 0, 0.02, 0, 0.5);
        cubic(0, 0.98, 0.44, 1.06, 0.6, 0.84);
        break;
    case 'G':
        p.moveTo(P(0.6, 0.16));
        cubic(0.44, -0.06, 0, 0.02, 0, 0.5);
        cubic(0, 0.98, 0.44, 1.06, 0.6, 0.82);
        p.lineTo(P(0.6, 0.55)), p.lineTo(P(0.36, 0.55));
        break;
    case 'Y':
        p.moveTo(P(0, 0)), p.lineTo(P(0.31, 0.5)), p.lineTo(P(0.62, 0)), p.moveTo(P(0.31, 0.5)), p.lineTo(P(0.31, 1));
        break;
    default:
        break;
    }
    return p;
}

}  // namespace

PBScopeRendererView* PBMakeScopeRendererView(PBScopeBackend backend, const QRect& frame, QWidget* parent) {
    if (backend != PBScopeBackend::nanoVG) return nullptr;
    return new PBScopeNanoVGView(frame, parent);
}

PBScopeNanoVGView::PBScopeNanoVGView(const QRect& frame, QWidget* parent) : QWidget(parent) {
    setGeometry(frame);
    // Qt no longer clears the background, so the fillRect in drawNow is what covers the previous
    // frame.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The scope only shows; the edit view underneath keeps the pointer.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PBScopeNanoVGView::updateHistogram(const std::uint8_t* bytes, int width, int height) {
    if (!bytes || width <= 0 || height <= 0) {
        histImage_ = QImage();
    } else {
        // Copied once here, so every draw uses the image as it is.
        histImage_ = QImage(width, height, QImage::Format_RGBA8888);
        // A failed allocation leaves a null image, which skips the copy and draws the scope
        // without density. The size_t casts keep the byte offset from overflowing int.
        for (int y = 0; y < height && !histImage_.isNull(); ++y)
            std::copy_n(bytes + std::size_t(y) * width * 4, std::size_t(width) * 4, histImage_.scanLine(y));
    }
    scheduleDraw();
}

void PBScopeNanoVGView::setWBMarker(float u, float v, bool valid) {
    wbU_ = u;
    wbV_ = v;
    wbValid_ = valid;
    scheduleDraw();
}

void PBScopeNanoVGView::scheduleDraw() {
    // Further requests fold into the pending one: a new histogram and a new marker in the same
    // turn cost one update().
    if (drawScheduled_) return;
    drawScheduled_ = true;
    // The view may be destroyed before the queued task runs; the QPointer is then null.
    QPointer<PBScopeNanoVGView> weak(this);
    platform::onMain([weak] {
        if (!weak) return;
        // Cleared before update(), so a later change can queue another draw.
        weak->drawScheduled_ = false;
        weak->update();
    });
}

void PBScopeNanoVGView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    scheduleDraw();
}

void PBScopeNanoVGView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawNow(painter, width(), height());
}

void PBScopeNanoVGView::drawNow(QPainter& painter, double W, double H) {
    if (W < 8 || H < 8) return;
    ++drawCount_;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.fillRect(QRectF(0, 0, W, H), QColor(10, 10, 11));

    const double cx = W / 2, cy = H / 2;
    // The margin of 10 leaves room for what reaches past the circle: M and G sit at about 1.07 R.
    // An 8 × 8 area would give -6, hence the floor of 4.
    const double R = std::max(0.5 * std::min(W, H) - 10, 4.0);
    const double w = std::max(0.009 * R, 1.4);
    const double span = kTargetScale * R;
    const QPointF centre(cx, cy);

    if (!histImage_.isNull()) {
        // Confines the disc clip and additive mode to the image; otherwise the graticule would be
        // added to the density and the outer targets cut off.
        painter.save();
        QPainterPath disc;
        disc.addEllipse(centre, R, R);
        painter.setClipPath(disc, Qt::IntersectClip);
        painter.setCompositionMode(QPainter::CompositionMode_Plus);
        // The image edges stand for chroma ±1, at 1.2 R, so the disc shows chroma lengths up to
        // about 0.83.
        painter.drawImage(QRectF(cx - span, cy - span, 2 * span, 2 * span), histImage_);
        painter.restore();
    }

    // Without this the ellipses, boxes and letters would be filled with the painter's current
    // brush.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(pen(graticule(217), 1.4 * w));
    painter.drawEllipse(centre, R, R);
    painter.setPen(pen(graticule(56), w));
    painter.drawEllipse(centre, 0.6 * R, 0.6 * R);
    painter.setPen(pen(graticule(140), w));
    for (int i = 0; i < 72; ++i) {
        const double a = 5.0 * i * std::numbers::pi / 180.0;
        // Ticks come every 5 degrees, with a longer one every 15.
        const double f = i % 3 == 0 ? 0.06 : 0.03;
        const QPointF dir(std::cos(a), -std::sin(a));
        painter.drawLine(centre + dir * (R - R * f), centre + dir * R);
    }
    painter.setPen(pen(graticule(102), w));
    for (const QPointF dir : {QPointF(-1, 0), QPointF(1, 0), QPointF(0, -1), QPointF(0, 1)})
        painter.drawLine(centre + dir * (kMarkerArm * R), centre + dir * R);

    auto cross = [&](QPointF at, double arm) {
        painter.drawLine(at - QPointF(arm, 0), at + QPointF(arm, 0));
        painter.drawLine(at - QPointF(0, arm), at + QPointF(0, arm));
    };
    if (wbValid_) {
        painter.setPen(pen(QColor::fromRgbF(1.0f, 0.55f, 0.05f, 0.95f), 1.8 * w));
        cross(QPointF(cx + span * wbU_, cy - span * wbV_), 1.1 * kMarkerArm * R);
    }
    // Drawn after the marker with longer arms, so the centre stays readable when the white balance
    // is near neutral.
    painter.setPen(pen(QColor::fromRgbF(0, 0, 0, 0.85f), 1.8 * w));
    cross(centre, 1.5 * kMarkerArm * R);

    // Skin tones lie along this line, up and to the left.
    painter.setPen(pen(graticule(140), 1.1 * w));
    // A unit direction scaled by R, already in y-down coordinates.
    const QPointF skin(-0.5717766 * R, -0.8204093 * R);
    for (int i = 0;; ++i) {
        // Dashes of 0.05 R with gaps of 0.04 R: the first spans 0.10 to 0.15, the tenth 0.91 to
        // 0.96, and the next start, 1.00, ends the loop.
        const double s = 0.1 + 0.09 * i;
        if (s >= 0.98) break;
        painter.drawLine(centre + skin * s, centre + skin * std::min(s + 0.05, 0.98));
    }

    const double A = 0.045 * R;
    const double B = std::max(0.085 * R, 5.0);
    for (const Target& t : kTargets) {
        const double x = cx + span * t.u, y = cy - span * t.v;
        painter.setPen(pen(graticule(242), 1.3 * w));
        painter.drawRect(QRectF(x - A, y - A, 2 * A, 2 * A));
        const double length = std::hypot(t.u, t.v);
        // Unit direction away from the centre; the guard avoids dividing by zero for a target at
        // the origin.
        const double nx = length > 0.0001 ? t.u / length : 0, ny = length > 0.0001 ? t.v / length : 0;
        // Pushes the letter outwards past its box, then steps back half the 0.62 × 1 glyph to get
        // its top left corner. With R = 100, A is 4.5 and B 8.5, so the blue target at cx + 90
        // puts its letter's left edge near cx + 96.5.
        const double ox = x + nx * (0.55 * B + A) - 0.31 * B;
        const double oy = y - ny * (0.75 * B + A) - 0.5 * B;
        painter.setPen(pen(t.colour, std::max(0.12 * B, 0.9), Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(letterPath(t.letter, ox, oy, B));
    }
    painter.restore();
}

}  // namespace vt
