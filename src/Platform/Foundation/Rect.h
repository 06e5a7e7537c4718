// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <optional>

namespace vt::platform {

struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
};

struct Size {
    double width = 0;
    double height = 0;
    bool operator==(const Size&) const = default;
};

// A rectangle in points. Which way y grows is the caller's convention; the screen and window
// frames that windows save and place are kept with the origin at the bottom left and y up.
struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    double minX() const { return x; }
    double midX() const { return x + width / 2; }
    double maxX() const { return x + width; }
    double minY() const { return y; }
    double midY() const { return y + height / 2; }
    double maxY() const { return y + height; }
    Point origin() const { return {x, y}; }
    Size size() const { return {width, height}; }

    // The common part, or nothing when the two do not meet. Rectangles that only touch give
    // an empty (zero-width or zero-height) result, not nothing.
    std::optional<Rect> intersection(const Rect& other) const {
        const double left = std::max(minX(), other.minX());
        const double right = std::min(maxX(), other.maxX());
        const double bottom = std::max(minY(), other.minY());
        const double top = std::min(maxY(), other.maxY());
        if (left > right || bottom > top) return std::nullopt;
        return Rect{left, bottom, right - left, top - bottom};
    }

    bool operator==(const Rect&) const = default;
};

}  // namespace vt::platform
