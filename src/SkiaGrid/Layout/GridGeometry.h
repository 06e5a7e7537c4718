// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace vt {

// Geometry of the grid in points of the view; y grows downwards.
struct GridPoint {
    double x = 0;
    double y = 0;
    bool operator==(const GridPoint&) const = default;
};

struct GridRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double left() const { return x; }
    double top() const { return y; }
    double right() const { return x + width; }
    double bottom() const { return y + height; }
    bool isEmpty() const { return width <= 0 || height <= 0; }
    GridPoint center() const { return {x + width / 2, y + height / 2}; }
    bool operator==(const GridRect&) const = default;
};

// The form drawing and the animations use: four floats, captured once per animation.
struct GridRectF {
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;

    static GridRectF from(const GridRect& r) {
        return {float(r.left()), float(r.top()), float(r.right()), float(r.bottom())};
    }
    float width() const { return right - left; }
    float height() const { return bottom - top; }
    bool operator==(const GridRectF&) const = default;
};

// from + (to − from) × progress, side by side.
inline GridRectF interpolate(const GridRectF& from, const GridRectF& to, double progress) {
    auto mix = [progress](float a, float b) { return float(a + (b - a) * progress); };
    return {mix(from.left, to.left), mix(from.top, to.top), mix(from.right, to.right), mix(from.bottom, to.bottom)};
}

}  // namespace vt
