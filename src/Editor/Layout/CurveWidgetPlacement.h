// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Rect.h"

#include <optional>

namespace vt {

// Where the tone-curve widget and its clip view sit over the edit view. The widget keeps the
// full size of the panel's curve area; the clip view shows only the part of it inside the
// panel's visible viewport, so the widget scrolls with the panel.
struct CurveWidgetPlacement {
    bool visible = false;
    platform::Rect clipFrame;    // in the edit view
    platform::Rect widgetFrame;  // in the clip view
    bool operator==(const CurveWidgetPlacement&) const = default;
};

// `area` is the panel's curve area and `viewport` its visible part, both in the edit view.
// With a backing scale (device pixels per point) both are first aligned to whole pixels.
// Smaller than 16 points either way, or with under 4 points of it visible, the widget hides.
CurveWidgetPlacement placeCurveWidget(platform::Rect area, platform::Rect viewport,
                                      std::optional<double> backingScale);

}  // namespace vt
