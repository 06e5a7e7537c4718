// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/HSLCurves/HSLCurvePointEntry.h"

#include "Palettes/HSLCurves/ZUVEHSLCurvesVM.h"
#include "Platform/Foundation/NumberText.h"

#include <charconv>
#include <cmath>

namespace vt {

namespace {

// Connects the number fields and buttons of the controls row to the view model's selected point.
// Text is produced by scaling the stored 0..1 coordinates to display units, and a commit parses
// the text, applies the inverse scale and moves the point. Every command that edits ends by
// settling the gesture. The selection is checked against the current curve, and the point is
// copied, so a commit can pass on the coordinate it leaves alone.
std::optional<PBHSLCurvePoint> selectedPoint(const ZUVEHSLCurvesVM& vm) {
    const auto& curve = vm.currentCurve();
    if (!*vm.selected || **vm.selected < 0 || **vm.selected >= static_cast<int>(curve.size())) return std::nullopt;
    return curve[static_cast<std::size_t>(**vm.selected)];
}

std::string twoDecimals(double v) { return platform::fixedDecimalText(v, 2); }

}  // namespace

std::optional<double> HSLCurvePointEntry::parseNumber(std::string_view typed) {
    std::string text(typed);
    for (char& c : text)
        if (c == ',') c = '.';
    if (text.empty()) return std::nullopt;
    // from_chars takes no leading "+"; the platform's number reading does.
    const char* first = text.data();
    if (*first == '+') ++first;
    double value = 0;
    const auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
    // The number must use up the whole text, so "12abc" is refused, as is a lone "+".
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    // Infinities and NaN would leave no meaningful point; they change nothing.
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

std::string HSLCurvePointEntry::inputText() const {
    const auto point = selectedPoint(vm_);
    if (!point) return {};
    // Hue inputs show degrees: an x of 0.25 reads 90.00, while the other modes show 0.25.
    return twoDecimals(isHueMode(*vm_.mode()) ? point->x * 360 : point->x);
}

std::string HSLCurvePointEntry::outputText() const {
    const auto point = selectedPoint(vm_);
    if (!point) return {};
    // A y of 0.75 reads as a rotation of 45.00 in Hue Vs Hue and as a gain of 1.50 in the other
    // modes.
    return twoDecimals(*vm_.mode() == ZUVEHSLCurveMode::hueVsHue ? (point->y - 0.5) * 180 : point->y * 2);
}

void HSLCurvePointEntry::commitInput(std::string_view typed) {
    const auto point = selectedPoint(vm_);
    const auto v = parseNumber(typed);
    if (!point || !v) return;
    double x = *v;
    // Only the fraction of a turn is kept: 450 gives 0.25. trunc keeps the sign, so -90 gives
    // -0.25, and the next line lifts it to 0.75. Typing 360 gives 0.
    if (isHueMode(*vm_.mode())) x = *v / 360 - std::trunc(*v / 360);  // degrees wrap around
    if (x < 0) x += 1;
    vm_.movePoint(**vm_.selected, x, point->y);
    closeGesture();
}

void HSLCurvePointEntry::commitOutput(std::string_view typed) {
    const auto point = selectedPoint(vm_);
    const auto v = parseNumber(typed);
    if (!point || !v) return;
    // Undoes the scaling of outputText: 45 degrees gives 0.75 and a gain of 1.5 also gives 0.75.
    // Results outside 0..1 are clamped by movePoint, so a rotation stops at 90 degrees either way.
    const double y = *vm_.mode() == ZUVEHSLCurveMode::hueVsHue ? *v / 180 + 0.5 : *v * 0.5;
    vm_.movePoint(**vm_.selected, point->x, y);
    closeGesture();
}

void HSLCurvePointEntry::addQuickPoint(double x) {
    // addPoint appends to the list, so the index it returns can be selected directly.
    const int index = vm_.addPoint(x, 0.5);
    vm_.selected.set(index);
    closeGesture();
}

void HSLCurvePointEntry::deleteSelected() {
    if (!*vm_.selected) return;
    // removePoint also clears the selection, since the removed point is the selected one.
    vm_.removePoint(**vm_.selected);
    closeGesture();
}

bool HSLCurvePointEntry::allCurvesNeutral() const {
    // All six curves are tested, not just the one on display.
    for (const auto& curve : *vm_.curves)
        for (const PBHSLCurvePoint& p : curve)
            if (std::abs(p.y - 0.5) >= 0.0005) return false;
    return true;
}

void HSLCurvePointEntry::closeGesture() { vm_.settle(); }

}  // namespace vt
