// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaRaw/ToneCurve/ToneCurveEditor.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace vt {

namespace {

// Edits a tone curve kept as two parallel arrays of x and y values from 0 to 1, while the pointer
// arrives in pixels with y growing downwards. A press grabs a nearby point, inserts a new one, or
// on a double click deletes or resets. dragPoint_ then names the point that moves until release,
// or is -1. Changes during a drag are reported as live, and a release, deletion or reset as final.
// The editing steps rely on x staying in ascending order.
constexpr float kMinSize = 8;          // smaller areas ignore the pointer
constexpr float kHitRadius = 12;       // a press this close grabs a point
constexpr float kColumnSnap = 14;      // … or this close horizontally
constexpr float kInsertGap = 0.01f;    // a new point keeps this far from its neighbours
constexpr float kDragSpacing = 0.002f; // a dragged point keeps this far from its neighbours

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

}  // namespace

ToneCurveEditor::ToneCurveEditor() { resetToDefault(); }

void ToneCurveEditor::resetToDefault() {
    xs_ = {0, 0.5f, 1};
    ys_ = {0, 0.5f, 1};
}

void ToneCurveEditor::setPoints(const float* xy, int count) {
    // Too few points leave the current curve untouched, and points beyond kMaxPoints are dropped.
    // The order is taken as given, so callers must pass x ascending.
    if (!xy || count < kMinPoints) return;
    const int n = std::min(count, kMaxPoints);
    xs_.resize(n);
    ys_.resize(n);
    for (int i = 0; i < n; ++i) {
        xs_[i] = clamp01(xy[2 * i]);
        ys_[i] = clamp01(xy[2 * i + 1]);
    }
    // A curve squeezed into less than 0.02 of the width is opened up: x values of 0.5, 0.5, 0.5
    // become 0, 0.5, 1.
    if (xs_.back() < xs_.front() + 0.02f) {
        xs_.front() = 0;
        xs_.back() = 1;
    }
    // A shorter curve may no longer have the dragged point, so the drag ends rather than index
    // past the end.
    if (dragPoint_ >= n) dragPoint_ = -1;
}

int ToneCurveEditor::getPoints(float* xy, int capacity) const {
    const int n = count();
    if (xy && capacity > 0)
        for (int i = 0; i < std::min(capacity, n); ++i) {
            xy[2 * i] = xs_[i];
            xy[2 * i + 1] = ys_[i];
        }
    // The full count is returned even when fewer points were copied, so a null buffer can be used
    // to ask for the size.
    return n;
}

std::vector<float> ToneCurveEditor::pairs() const {
    std::vector<float> out(2 * xs_.size());
    getPoints(out.data(), count());
    return out;
}

ToneCurveEditor::Outcome ToneCurveEditor::mouseDown(float x, float y, float W, float H, int clickCount, bool option) {
    if (W < kMinSize || H < kMinSize) return {};
    int nearest = -1;
    float best = 0;
    for (int i = 0; i < count(); ++i) {
        // Measured in pixels, with y flipped because the curve's 1 is at the top.
        const float d = std::hypot(xs_[i] * W - x, (1 - ys_[i]) * H - y);
        if (nearest < 0 || d < best) nearest = i, best = d;
    }
    const bool hit = nearest >= 0 && best < kHitRadius;
    if (clickCount == 2) {
        if (option) {
            resetToDefault();
            dragPoint_ = -1;
            return {true, Report::final};
        }
        // The end points cannot be deleted; a double click on one falls through and grabs it like
        // a single press.
        if (hit && nearest > 0 && nearest < count() - 1) {
            xs_.erase(xs_.begin() + nearest);
            ys_.erase(ys_.begin() + nearest);
            dragPoint_ = -1;
            return {true, Report::final};
        }
    }
    if (hit) {
        dragPoint_ = nearest;
        // The grabbed point jumps to the pointer at once, before any movement.
        return dragTo(x, y, W, H);
    }
    return clickOnNothing(x, y, W, H);
}

ToneCurveEditor::Outcome ToneCurveEditor::clickOnNothing(float x, float y, float W, float H) {
    int column = -1;
    float best = 0;
    for (int i = 0; i < count(); ++i) {
        // Only the horizontal distance counts, so a press far above or below a point still takes
        // that point instead of inserting one beside it.
        const float d = std::fabs(xs_[i] * W - x);
        if (d < kColumnSnap && (column < 0 || d < best)) column = i, best = d;
    }
    if (column >= 0) {
        dragPoint_ = column;
        return dragTo(x, y, W, H);
    }
    if (count() >= kMaxPoints) return {};
    const float nx = x / W, ny = 1 - y / H;
    int k = count();
    // The search starts at 1, so a new point never goes before the first one.
    for (int j = 1; j < count(); ++j)
        if (xs_[j] >= nx) {
            k = j;
            break;
        }
    // A new point never goes after the last one.
    k = std::min(k, count() - 1);
    // Neighbours at 0.5 and 0.515 give the limits 0.51 and 0.505, which leave no room, so nothing
    // is inserted.
    const float lo = xs_[k - 1] + kInsertGap, hi = xs_[k] - kInsertGap;
    if (hi < lo) return {};
    xs_.insert(xs_.begin() + k, std::min(std::max(nx, lo), hi));
    ys_.insert(ys_.begin() + k, clamp01(ny));
    dragPoint_ = k;
    return {true, Report::live};
}

// Deletes the inner point nearest to the pointer horizontally, within the snap distance. The
// height is ignored, and the loop leaves out both end points.
ToneCurveEditor::Outcome ToneCurveEditor::rightMouseDown(float x, float, float W, float H) {
    if (W < kMinSize || H < kMinSize || count() < 3) return {};
    int victim = -1;
    float best = 0;
    for (int i = 1; i < count() - 1; ++i) {
        const float d = std::fabs(xs_[i] * W - x);
        if (d < kColumnSnap && (victim < 0 || d < best)) victim = i, best = d;
    }
    if (victim < 0) return {};
    xs_.erase(xs_.begin() + victim);
    ys_.erase(ys_.begin() + victim);
    dragPoint_ = -1;
    return {true, Report::final};
}

ToneCurveEditor::Outcome ToneCurveEditor::mouseDragged(float x, float y, float W, float H) {
    if (dragPoint_ < 0) return {};
    return dragTo(x, y, W, H);
}

ToneCurveEditor::Outcome ToneCurveEditor::mouseUp() {
    if (dragPoint_ < 0) return {};
    dragPoint_ = -1;
    // The redraw takes the drag guides away.
    return {true, Report::final};
}

ToneCurveEditor::Outcome ToneCurveEditor::dragTo(float px, float py, float W, float H) {
    if (H < kMinSize || W <= 0 || dragPoint_ < 0 || dragPoint_ >= count()) return {};
    int i = dragPoint_;
    float x = clamp01(px / W);
    ys_[i] = clamp01(1 - py / H);
    xs_[i] = x;
    // Moves the dragged point past any neighbour it has crossed, keeping x ascending. Dragging the
    // first of 0, 0.5, 1 to 0.7 gives 0.5, 0.7, 1 with the dragged point now at index 1.
    while (i > 0 && xs_[i - 1] > x) {
        std::swap(xs_[i - 1], xs_[i]);
        std::swap(ys_[i - 1], ys_[i]);
        --i;
    }
    while (i < count() - 1 && xs_[i + 1] < x) {
        std::swap(xs_[i + 1], xs_[i]);
        std::swap(ys_[i + 1], ys_[i]);
        ++i;
    }
    // The index must follow the swaps, or the next movement would drag the neighbour instead.
    dragPoint_ = i;
    // Pushes the point off its neighbours after the sorting: dropped at 1 beside an end point at
    // 1, it lands at 0.998. The right side is checked last and wins when both are too close.
    if (i > 0 && x - xs_[i - 1] < kDragSpacing) x = std::min(xs_[i - 1] + kDragSpacing, 1.0f);
    if (i < count() - 1 && xs_[i + 1] - x < kDragSpacing) x = std::max(xs_[i + 1] - kDragSpacing, 0.0f);
    xs_[i] = x;
    return {true, Report::live};
}

}  // namespace vt
