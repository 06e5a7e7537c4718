// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/HSLCurves/ZUVEHSLCurvesVM.h"

#include "Palettes/HSLCurves/HSLCurveSampler.h"
#include "Palettes/HSLCurves/HSLCurveValueCodec.h"

#include <algorithm>

namespace vt {

// Keeps the six curves, the current mode and the selected point, and reports edits to the attached
// owner. Each edit changes the curves and then calls pushLiveChange, which opens a gesture if none
// is open and sends all six curves. No timer closes it: the code that drives the edits must call
// settle, as the two resets do themselves. While a gesture is open, load ignores the owner's
// values.
ZUVEHSLCurvesVM& ZUVEHSLCurvesVM::shared() {
    // Never released: views and shells may still reach it while the process ends.
    static ZUVEHSLCurvesVM* const instance = new ZUVEHSLCurvesVM();
    return *instance;
}

ZUVEHSLCurvesVM::ZUVEHSLCurvesVM() = default;

void ZUVEHSLCurvesVM::setMode(ZUVEHSLCurveMode mode) {
    if (*mode_ == mode) return;
    mode_.set(mode);
    // The selection is an index into one mode's list and would point at an unrelated point in
    // another.
    selected.setIfChanged(std::nullopt);
}

const std::vector<PBHSLCurvePoint>& ZUVEHSLCurvesVM::currentCurve() const {
    return (*curves)[static_cast<std::size_t>(rawValue(*mode_))];
}

std::vector<PBHSLCurvePoint>& ZUVEHSLCurvesVM::mutableCurve(HSLCurveSet& all) const {
    return all[static_cast<std::size_t>(rawValue(*mode_))];
}

int ZUVEHSLCurvesVM::addPoint(double x, double y) {
    int index = 0;
    curves.modify([&](HSLCurveSet& all) {
        auto& curve = mutableCurve(all);
        // Points are stored in the order they were added, not by x, so existing indices stay
        // valid; curveSamples sorts a copy when it draws.
        curve.push_back({std::clamp(x, 0.0, 1.0), std::clamp(y, 0.0, 1.0)});
        index = static_cast<int>(curve.size()) - 1;
    });
    pushLiveChange();
    return index;
}

void ZUVEHSLCurvesVM::movePoint(int index, double x, double y) {
    // Returning here also avoids opening a gesture for an edit that changes nothing.
    if (index < 0 || index >= static_cast<int>(currentCurve().size())) return;
    curves.modify([&](HSLCurveSet& all) {
        mutableCurve(all)[static_cast<std::size_t>(index)] = {std::clamp(x, 0.0, 1.0), std::clamp(y, 0.0, 1.0)};
    });
    pushLiveChange();
}

void ZUVEHSLCurvesVM::removePoint(int index) {
    if (index < 0 || index >= static_cast<int>(currentCurve().size())) return;
    curves.modify([&](HSLCurveSet& all) {
        auto& curve = mutableCurve(all);
        curve.erase(curve.begin() + index);
    });
    // Erasing shifts later points down by one. With point 3 selected, removing 1 moves the
    // selection to 2, and removing 3 clears it.
    if (*selected) {
        const int s = **selected;
        if (s == index)
            selected.set(std::nullopt);
        else if (s > index)
            selected.set(s - 1);
    }
    pushLiveChange();
}

void ZUVEHSLCurvesVM::resetCurve() {
    curves.modify([&](HSLCurveSet& all) { mutableCurve(all).clear(); });
    selected.setIfChanged(std::nullopt);
    pushLiveChange();
    // A reset is a complete gesture, so it is committed at once, together with any edits still
    // open before it.
    settle();
}

void ZUVEHSLCurvesVM::resetAll() {
    curves.set(HSLCurveSet(kHSLCurveModeCount));
    selected.setIfChanged(std::nullopt);
    pushLiveChange();
    settle();
}

void ZUVEHSLCurvesVM::pushLiveChange() {
    // With no owner no gesture opens, so load is not blocked by edits made while detached.
    if (!onLiveChange) return;
    if (!gestureOpen) {
        gestureOpen = true;
        if (onBeginGesture) onBeginGesture();
    }
    onLiveChange(currentValues());
}

void ZUVEHSLCurvesVM::settle() {
    if (!gestureOpen) return;
    // Cleared before the callback, so the owner may call load from its commit and a nested settle
    // does nothing.
    gestureOpen = false;
    if (onCommit) onCommit();
}

std::vector<double> ZUVEHSLCurvesVM::curveSamples(ZUVEHSLCurveMode mode) const {
    // A copy is sorted, because reordering the stored points would break the selection and any
    // drag that holds an index.
    std::vector<PBHSLCurvePoint> points = (*curves)[static_cast<std::size_t>(rawValue(mode))];
    sortPointsByX(points);
    std::vector<PBHSLCurvePoint> kept;
    kept.reserve(points.size());
    // Drops points that sit within 1/512 of the last one kept, so the spline never gets two nearly
    // equal inputs from this pass. Of 0.500, 0.501 and 0.503, the middle one goes.
    for (const PBHSLCurvePoint& p : points)
        if (kept.empty() || p.x - kept.back().x > 1.0 / 512.0) kept.push_back(p);
    if (kept.empty()) return std::vector<double>(kHSLCurveDrawSamples, 0.5);

    if (isHueMode(mode)) {
        std::vector<PBHSLCurvePoint> wrapped;
        wrapped.reserve(kept.size() * 3);
        // Copies one turn to each side let the curve run smoothly across the hue seam: a point at
        // 0.9 also appears at -0.1 and 1.9. Taking the shifts in rising order keeps the list
        // sorted.
        for (double shift : {-1.0, 0.0, 1.0})
            for (const PBHSLCurvePoint& p : kept) wrapped.push_back({p.x + shift, p.y});
        return sampleHSLCurve(wrapped);
    }
    // Flat beyond the outer points.
    if (kept.front().x > 0) kept.insert(kept.begin(), {0.0, kept.front().y});
    if (kept.back().x < 1) kept.push_back({1.0, kept.back().y});
    return sampleHSLCurve(kept);
}

void ZUVEHSLCurvesVM::attach(Callback begin, LiveCallback live, Callback commit) {
    // An open gesture is committed to the owner it began with.
    settle();
    onBeginGesture = std::move(begin);
    onLiveChange = std::move(live);
    onCommit = std::move(commit);
    // Only the live callback decides the kind of target, as in pushLiveChange.
    target.setIfChanged(Target{onLiveChange ? Target::Kind::pixel : Target::Kind::none, 0});
    if (!targetLabel->empty()) targetLabel.set("");
}

void ZUVEHSLCurvesVM::load(std::span<const float> values) {
    if (gestureOpen) return;
    HSLCurveSet decoded = decodeHSLCurves(values);
    // Values equal to the current curves leave the selection alone; any other list may have
    // different points at the same indices, so the selection is dropped.
    if (decoded == *curves) return;
    curves.set(std::move(decoded));
    selected.setIfChanged(std::nullopt);
}

std::vector<float> ZUVEHSLCurvesVM::currentValues() const { return encodeHSLCurves(*curves); }

void sortPointsByX(std::vector<PBHSLCurvePoint>& points) {
    // The stable sort keeps points with equal x in the order they were added, so curveSamples
    // keeps the earliest of them.
    std::stable_sort(points.begin(), points.end(),
                     [](const PBHSLCurvePoint& a, const PBHSLCurvePoint& b) { return a.x < b.x; });
}

}  // namespace vt
