// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/HSLCurves/HSLCurveBodyEditing.h"

#include "Palettes/HSLCurves/ZUVEHSLCurvesVM.h"

#include <algorithm>
#include <cmath>

namespace vt {

namespace {
// Translates pointer events on the curve surface into edits of the view model's current curve. A
// press records the point and its starting coordinates in dragging_, later drags compute the
// position from that record, and a release clears it and settles the gesture. Points are held by
// index, so the record is dropped before a removal can shift the list.
double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }
}  // namespace

void HSLCurveBodyEditing::setSize(double width, double height) {
    // The minimum of 1 keeps the divisions by width and height in press and drag from dividing by
    // zero.
    w_ = std::max(width, 1.0);
    h_ = std::max(height, 1.0);
}

std::optional<int> HSLCurveBodyEditing::pointUnder(double px, double py) const {
    const auto& curve = vm_.currentCurve();
    std::optional<int> best;
    double bestDistance = kHitRadius;
    for (std::size_t i = 0; i < curve.size(); ++i) {
        // Distance is measured in surface points, not curve units, so the hit area stays round on
        // a surface that is not square.
        const double d = std::hypot(w_ * curve[i].x - px, h_ * (1 - curve[i].y) - py);
        // Strictly nearer only: on a tie the earlier point stays.
        if (d < bestDistance) {
            bestDistance = d;
            best = static_cast<int>(i);
        }
    }
    return best;
}

void HSLCurveBodyEditing::press(double px, double py) {
    std::optional<int> index = pointUnder(px, py);
    if (!index) index = vm_.addPoint(clamp01(px / w_), clamp01(1 - py / h_));
    // Read after a possible addPoint, so the record holds the clamped coordinates of the point as
    // stored.
    const auto& point = vm_.currentCurve()[static_cast<std::size_t>(*index)];
    dragging_ = Dragging{*index, point.x, point.y, px, py, false};
    vm_.selected.set(*index);
}

void HSLCurveBodyEditing::drag(double px, double py) {
    if (!dragging_) return;
    Dragging& d = *dragging_;
    if (px < -kRemoveMargin || px > w_ + kRemoveMargin || py < -kRemoveMargin || py > h_ + kRemoveMargin) {
        // The index is copied first because d refers into dragging_, which the reset empties.
        // Further drags then do nothing until the next press, and the release closes the gesture.
        const int index = d.i;
        dragging_.reset();
        vm_.removePoint(index);
        return;
    }
    if (!d.engaged) {
        if (std::hypot(px - d.fromX, py - d.fromY) <= kDeadZone) return;
        // Start measuring here, so the point does not jump by the dead zone.
        d.fromX = px;
        d.fromY = py;
        d.engaged = true;
    }
    // On a surface 200 wide, a point pressed at x 0.5 whose drag engages at 110 moves to 0.6 when
    // the pointer reaches 130.
    vm_.movePoint(d.i, clamp01(d.sx + (px - d.fromX) / w_), clamp01(d.sy + (d.fromY - py) / h_));
}

void HSLCurveBodyEditing::release() {
    dragging_.reset();
    closeGesture();
}

void HSLCurveBodyEditing::doubleClick(double px, double py) {
    dragging_.reset();
    if (const auto index = pointUnder(px, py)) vm_.removePoint(*index);
    closeGesture();
}

void HSLCurveBodyEditing::rightClick(double px, double py) {
    const auto index = pointUnder(px, py);
    if (!index) return;
    // A running drag would otherwise pull the point away from the neutral output set below.
    dragging_.reset();
    vm_.selected.set(*index);
    vm_.movePoint(*index, vm_.currentCurve()[static_cast<std::size_t>(*index)].x, 0.5);
    closeGesture();
}

void HSLCurveBodyEditing::closeGesture() { vm_.settle(); }

}  // namespace vt
