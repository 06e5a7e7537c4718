// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cache/Keys/XMPTransformState.h"
#include "Platform/Image/Picture.h"

#include <optional>
#include <string>

namespace vt {

// The colour space every bitmap the cache draws is made in: sRGB.
const platform::ColorSpace& cacheSRGBColorSpace();

// The picture unchanged when it is untagged or already sRGB; otherwise redrawn as 8-bit sRGB
// (alpha kept), with a "🎨 COLOR:" line when a label is given. Unchanged when that fails.
platform::Picture convertToSRGBIfNeeded(const platform::Picture& picture,
                                        const std::optional<std::string>& label = std::nullopt);

// The picture drawn at exactly width x height in 8-bit sRGB, high quality; null on failure.
platform::Picture drawScaled(const platform::Picture& picture, int width, int height);

// What an ordinary image's develop state looks like without the develop engine: the crop,
// the rotation, then the tone and colour controls (applyCoreImageApproximation) when any of
// them is present. Every other field is not rendered here.
platform::Picture applyQuickDevelop(const platform::Picture& picture, const XMPTransformState& state);

// Exposure, highlights and shadows, contrast with whites and blacks as brightness, and
// saturation with half the vibrance, each filter run when its fields are present (also at 0,
// where it changes nothing). The input picture when rendering fails.
platform::Picture applyCoreImageApproximation(const platform::Picture& picture, const XMPTransformState& state);

// Turned by the angle in radians, positive counter-clockwise. Quarter turns (within 0.01)
// swap the sides and move pixels exactly; any other angle keeps the size and cuts the
// corners (left transparent). The picture unchanged when it cannot be redrawn.
platform::Picture rotateImage(const platform::Picture& picture, double radians);

// The filter amounts a develop state maps to (absent: the filter or parameter does not run).
struct QuickDevelopAmounts {
    std::optional<double> exposureEV;
    std::optional<double> shadowAmount;     // 0 neutral
    std::optional<double> highlightAmount;  // 1 neutral
    bool runsToneControls = false;
    std::optional<double> contrast;
    std::optional<double> brightness;
    bool runsSaturation = false;
    double saturation = 1;

    static QuickDevelopAmounts from(const XMPTransformState& state);
};

}  // namespace vt
