// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <vector>

namespace vt {

// The control points of the tone-curve widget and what the pointer does to them, in view
// points of a flipped W × H area where a point (x, y) sits at (x·W, (1 − y)·H). Points stay
// in 0..1; the pointer keeps them in x order, setPoints does not sort.
class ToneCurveEditor {
public:
    static constexpr int kMaxPoints = 16;
    static constexpr int kMinPoints = 2;

    enum class Report { none, live, final };
    // What a pointer event asks of the widget: a redraw, and a change report.
    struct Outcome {
        bool redraw = false;
        Report report = Report::none;
    };

    ToneCurveEditor();

    // Fewer than 2 pairs (or none) keep the points. Otherwise the first 16 pairs, clamped to
    // 0..1; a last x below the first x + 0.02 stretches the ends to 0 and 1.
    void setPoints(const float* xy, int count);
    // The number of points; copies min(capacity, count) pairs when there is a buffer.
    int getPoints(float* xy, int capacity) const;
    // Interleaved (x, y) pairs.
    std::vector<float> pairs() const;
    void resetToDefault();

    Outcome mouseDown(float x, float y, float W, float H, int clickCount, bool option);
    Outcome rightMouseDown(float x, float y, float W, float H);
    Outcome mouseDragged(float x, float y, float W, float H);
    Outcome mouseUp();
    Outcome dragTo(float px, float py, float W, float H);

    const std::vector<float>& xs() const { return xs_; }
    const std::vector<float>& ys() const { return ys_; }
    int count() const { return static_cast<int>(xs_.size()); }
    int dragPoint() const { return dragPoint_; }

private:
    Outcome clickOnNothing(float x, float y, float W, float H);

    std::vector<float> xs_, ys_;
    int dragPoint_ = -1;
};

}  // namespace vt
