// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Rect.h"

namespace vt {

// Palette frames are placed, clamped and saved with the origin at the bottom left of the
// primary screen and y growing upwards; the window system puts the origin at the top left
// with y growing downwards. This converts between the two, given the primary screen's frame
// in the window system's coordinates.
class ScreenCoordinateFlip {
public:
    explicit ScreenCoordinateFlip(const platform::Rect& primaryScreenFrame)
        : left_(primaryScreenFrame.x), base_(primaryScreenFrame.y + primaryScreenFrame.height) {}

    platform::Rect toBottomLeft(const platform::Rect& r) const {
        return {r.x - left_, base_ - r.y - r.height, r.width, r.height};
    }
    platform::Rect toTopLeft(const platform::Rect& r) const {
        return {r.x + left_, base_ - r.y - r.height, r.width, r.height};
    }
    platform::Point toBottomLeft(const platform::Point& p) const { return {p.x - left_, base_ - p.y}; }
    platform::Point toTopLeft(const platform::Point& p) const { return {p.x + left_, base_ - p.y}; }

private:
    double left_;
    double base_;
};

}  // namespace vt
