// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/Kit/PalettePlacement.h"

#include <algorithm>
#include <cmath>

namespace vt {
namespace {

using platform::Point;
using platform::Rect;

// A palette may hang this far over the sides and the bottom after a drag, so it can be
// pushed mostly aside without being lost.
constexpr double dragOverhang = 16;
// A window that shows less than this on screen does not anchor its palettes.
constexpr double anchoringWindowMinWidth = 360;
constexpr double anchoringWindowMinHeight = 280;

// The limit is strict, so a shift of exactly 0.5 gives nothing. When either coordinate passes it,
// both are returned.
std::optional<Point> ifMoved(const Rect& frame, Point origin) {
    if (std::abs(origin.x - frame.x) > 0.5 || std::abs(origin.y - frame.y) > 0.5) return origin;
    return std::nullopt;
}

}  // namespace

std::optional<Rect> bestVisibleFrame(const Rect& rect, const std::vector<PaletteScreen>& screens,
                                     const std::optional<Rect>& fallback) {
    const PaletteScreen* best = nullptr;
    double bestArea = 0;
    for (const PaletteScreen& screen : screens) {
        const auto overlap = screen.visibleFrame.intersection(rect);
        // An overlap without area does not count as showing the rect, so the fallback can still
        // apply.
        if (!overlap || overlap->width <= 0 || overlap->height <= 0) continue;
        const double area = overlap->width * overlap->height;
        if (!best || area > bestArea) {
            best = &screen;
            bestArea = area;
        }
    }
    if (best) return best->visibleFrame;
    return fallback;
}

Point clampedPaletteOrigin(const Rect& frame, const Rect& area) {
    Point origin = frame.origin();
    const double w = frame.width, h = frame.height;
    // In an area from 0 to 1000, a frame 300 wide at x 900 moves to 700. The width test comes
    // first because the lower bound would otherwise exceed the upper one.
    origin.x = area.maxX() - w < area.minX() ? area.minX() : std::min(std::max(origin.x, area.minX()), area.maxX() - w);
    // A frame too tall for the area is aligned to the top and runs out below: height 700 in an
    // area from 0 to 600 gives y -100.
    origin.y = area.maxY() - h < area.minY() ? area.maxY() - h : std::min(std::max(origin.y, area.minY()), area.maxY() - h);
    return origin;
}

Point placedPaletteOrigin(platform::Size size, PBPaletteAnchor anchor, const Rect& visibleFrame,
                          const std::optional<Rect>& windowFrame) {
    Rect area = visibleFrame;
    if (windowFrame) {
        const auto shown = windowFrame->intersection(visibleFrame);
        // Uses only the part of the window that is on this screen, so a window hanging off the
        // edge does not pull the palette with it. Both limits are strict: a part exactly 360 wide
        // leaves the whole visible frame as the area.
        if (shown && shown->width > anchoringWindowMinWidth && shown->height > anchoringWindowMinHeight) area = *shown;
    }
    const double w = size.width, h = size.height;
    Point origin;
    switch (anchor) {
    case PBPaletteAnchor::topLeft:
        origin = {area.minX() + placementInset, area.maxY() - h - placementInset};
        break;
    case PBPaletteAnchor::topRight:
        origin = {area.maxX() - w - placementInset, area.maxY() - h - placementInset};
        break;
    case PBPaletteAnchor::bottomCenter:
        origin = {area.midX() - w / 2, area.minY() + placementInset};
        break;
    }
    // The inset gives way when space is short: a palette 350 wide at the top right of an area from
    // 0 to 361 would start at -1 and is moved to 0.
    return clampedPaletteOrigin(Rect{origin.x, origin.y, w, h}, area);
}

std::optional<Point> screenClampedPaletteOrigin(const Rect& frame, const Rect& area) {
    return ifMoved(frame, clampedPaletteOrigin(frame, area));
}

std::optional<Point> dragClampedPaletteOrigin(const Rect& frame, const Rect& area) {
    // For an area from 0 to 1000 and a frame 300 wide, x may range from -16 to 716.
    const double lowX = area.minX() - dragOverhang;
    const double highX = area.maxX() - frame.width + dragOverhang;
    // The bounds cross only when the frame is more than 32 points wider than the area; the left
    // bound then wins.
    const double x = highX < lowX ? lowX : std::min(std::max(frame.x, lowX), highX);
    const double lowY = area.minY() - dragOverhang;
    const double highY = area.maxY() - frame.height;
    // The upper bound has no overhang, which keeps the top edge inside. A frame more than 16
    // points taller than the area is held with its top at the area's top.
    const double y = highY < lowY ? highY : std::min(std::max(frame.y, lowY), highY);
    return ifMoved(frame, Point{x, y});
}

}  // namespace vt
