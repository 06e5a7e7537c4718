// SPDX-License-Identifier: GPL-3.0-or-later
#include "Editor/Layout/CurveWidgetPlacement.h"

#include <cmath>

namespace vt {

namespace {

// Works out which part of a widget shows inside a viewport. That part becomes the clip frame, and
// the widget keeps its full size in a frame relative to the clip. Areas that are too small or
// barely visible get the default placement.
constexpr double kMinimumSide = 16;
constexpr double kMinimumVisibleHeight = 4;

// Every edge to the nearest device pixel.
platform::Rect backingAligned(const platform::Rect& r, double scale) {
    const auto edge = [scale](double v) { return std::round(v * scale) / scale; };
    // Edges are rounded, not sizes, so rectangles that share an edge still meet. At scale 2, 10.3
    // becomes round(20.6) / 2 = 10.5.
    const double left = edge(r.minX()), right = edge(r.maxX());
    const double top = edge(r.minY()), bottom = edge(r.maxY());
    return {left, top, right - left, bottom - top};
}

}  // namespace

CurveWidgetPlacement placeCurveWidget(platform::Rect area, platform::Rect viewport,
                                      std::optional<double> backingScale) {
    if (backingScale && *backingScale > 0) {
        area = backingAligned(area, *backingScale);
        viewport = backingAligned(viewport, *backingScale);
    }
    CurveWidgetPlacement placement;
    if (area.width < kMinimumSide || area.height < kMinimumSide) return placement;
    const auto visible = area.intersection(viewport);
    if (!visible || visible->height < kMinimumVisibleHeight) return placement;
    placement.visible = true;
    placement.clipFrame = *visible;
    // An area at y = 100 in a viewport starting at 150 gets a widget y of -50.
    placement.widgetFrame = {area.x - visible->x, area.y - visible->y, area.width, area.height};
    return placement;
}

}  // namespace vt
