// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/ColorWheels/ColorWheelFaceEditor.h"

#include "Palettes/ColorWheels/ColorWheelFaceGeometry.h"

#include <algorithm>
#include <cmath>

namespace vt {
namespace {

// Turns pointer and key input on a wheel into rounded values written to the model. A press stores
// the starting value and pointer position, and each drag is computed from that start, so rounding
// does not build up; release or double-click drops it.
double roundTo(double v, double decimals) {
    const double scale = std::pow(10.0, decimals);
    return std::round(v * scale) / scale;  // halves away from zero
}

}  // namespace

// Returns a copy, so an edit counts only once setWheel has written it back.
ZUVEColorWheelsVM::Wheel ColorWheelFaceEditor::wheel() const { return (*vm_.wheels)[static_cast<std::size_t>(index_)]; }

void ColorWheelFaceEditor::setOffset(double x, double y) {
    const double length = std::sqrt(x * x + y * y);
    // Offsets outside the unit circle are pulled back to its edge in the same direction: (3, 4)
    // becomes (0.6, 0.8).
    if (length > 1.0) {
        x /= length;
        y /= length;
    }
    ZUVEColorWheelsVM::Wheel w = wheel();
    w.x = roundTo(x, 3);
    w.y = roundTo(y, 3);
    vm_.setWheel(index_, w);
    vm_.pushLiveChange();
}

void ColorWheelFaceEditor::puckDown(double px, double py) {
    const auto w = wheel();
    // The puck does not jump to the pointer: it moves by the pointer's movement.
    puckGrab_ = PuckGrab{w.x, w.y, px, py};
}

void ColorWheelFaceEditor::puckDrag(double px, double py) {
    if (!puckGrab_) return;
    const PuckGrab& g = *puckGrab_;
    // The y difference is reversed because face points grow downwards while the wheel's y grows
    // upwards.
    setOffset(g.x + (px - g.fromX) / wheelFace::kPuckRadius, g.y + (g.fromY - py) / wheelFace::kPuckRadius);
}

void ColorWheelFaceEditor::puckDoubleClick() {
    // Further drag calls do nothing until the next puckDown, so the reset stays.
    puckGrab_.reset();
    ZUVEColorWheelsVM::Wheel w = wheel();
    w.x = 0;
    w.y = 0;
    vm_.setWheel(index_, w);
    vm_.pushLiveChange();
}

void ColorWheelFaceEditor::barDown(Bar bar, double py) {
    const auto w = wheel();
    double start = w.sat;
    if (bar == Bar::left)
        start = index_ == wheelFace::global ? w.luma : 4.0 * wheelFace::leftValue(index_, w, *vm_.range) - 2.0;
    arcGrab_ = ArcGrab{start, py};
}

void ColorWheelFaceEditor::barDrag(Bar bar, double py) {
    if (!arcGrab_) return;
    // Moving up 24 points adds 1.
    const double v = arcGrab_->value + (arcGrab_->y - py) / 96.0 * 4.0;
    ZUVEColorWheelsVM::Wheel w = wheel();
    if (bar == Bar::right) {
        w.sat = v >= 4.0 ? 4.0 : roundTo(std::max(v, 0.0), 2);
        vm_.setWheel(index_, w);
    } else if (index_ == wheelFace::global) {
        w.luma = roundTo(std::clamp(v, -2.0, 2.0), 2);
        vm_.setWheel(index_, w);
    } else {
        // Brings v from -2..2 to a fraction c of 0..1, which each range scales differently; light
        // runs backwards. At v = 0 all three give 0.25, and at v = 2 dark's 0.5 is limited to
        // 0.45.
        const double c = (std::clamp(v, -2.0, 2.0) / 2.0 + 1.0) / 2.0;
        double r = index_ == wheelFace::dark ? c / 2.0 : index_ == wheelFace::light ? (1.0 - c) / 2.0 : 0.05 + 0.4 * c;
        r = std::clamp(roundTo(r, 2), 0.05, 0.45);
        vm_.setRangeElement(index_, r);
    }
    vm_.pushLiveChange();
}

void ColorWheelFaceEditor::barDoubleClick(Bar bar) {
    arcGrab_.reset();
    ZUVEColorWheelsVM::Wheel w = wheel();
    if (bar == Bar::right) {
        w.sat = 1;
        vm_.setWheel(index_, w);
    } else if (index_ == wheelFace::global) {
        w.luma = 0;
        vm_.setWheel(index_, w);
    } else {
        vm_.setRangeElement(index_, kDefaultWheelRanges[static_cast<std::size_t>(index_)]);
    }
    vm_.pushLiveChange();
}

void ColorWheelFaceEditor::arrowKey(int dx, int dy, bool shift) {
    const double step = shift ? 10.0 : 1.0;
    const auto w = wheel();
    // Starts from the stored, rounded offset: one plain step right from the centre is 1/44, kept
    // as 0.023.
    setOffset(w.x + dx * step / wheelFace::kPuckRadius, w.y + dy * step / wheelFace::kPuckRadius);
}

}  // namespace vt
