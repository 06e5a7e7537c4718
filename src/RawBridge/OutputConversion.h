// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RawBridge/FloatImage.h"
#include "RawBridge/HighlightDesaturation.h"
#include "RawBridge/PixelGeometry.h"

namespace vt {

inline constexpr float kOutputBound = 64.0f;

// The develop's intermediate (1, 3 or 4 samples per pixel, white = 1.0) as the bridge's
// RGB: every sample finite and in [0, 64]; a grey sample fills R, G and B, a fourth
// sample is dropped, and three-sample pixels go through the highlight pass when it is on.
// Nothing for an image of width or height 0.
// toBoundedRgb for three-sample pixels a few rows at a time, in place.
class RgbBounds {
public:
    explicit RgbBounds(const HighlightAnalysis& highlights);
    void apply(float* rgb, size_t pixels) const;

private:
    HighlightAnalysis highlights_;
    float quiet_;
};

std::optional<RgbPixels> toBoundedRgb(FloatImage intermediate, const HighlightAnalysis& highlights);

}  // namespace vt
