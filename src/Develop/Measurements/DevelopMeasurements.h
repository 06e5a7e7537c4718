// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Develop/Core/AdjustValues.h"

#include <array>

namespace vt {

// The highlight base mask: an opaque RGBA half image of at most 256 pixels on its long edge
// whose R = G = B are the self-guided-filter base of the source's Rec.709 luminance (linear,
// floored at 0). Null without an image, or when the scaled source is not RGBA half.
TextureRef pbHighlightBaseMask(const TextureRef& image);

// The 1st and 99th percentile of the developed L*/100 of a 64-pixel proxy developed with
// print simulation off. The outputs (either may be null) become 0 and 1 first and take the
// measured bounds only on success; false when the develop fails or the spread is 0.001 or
// less.
bool pbMeasurePrintBounds(const TextureRef& image, const PBAdjustValues& values,
                          bool preserveHighlights, float* outL0, float* outL1);

// The 99.5th percentile of the developed linear luminance of a 64-pixel proxy developed with
// Desat white, its anchor and the tone curve off, clamped to 0.02..1. The output (may be
// null) becomes 1 first; false when the develop fails.
bool PBDesatWhiteMax(const TextureRef& image, const PBAdjustValues& values,
                     bool preserveHighlights, float* outAnchor);

// The values a develop actually uses: the print bounds and the Desat white anchor measured
// when the values switch them on and leave them unmeasured.
PBAdjustValues pbPrepareDevelopValues(const TextureRef& image, const PBAdjustValues& values,
                                      bool preserveHighlights);

// 64 bins of the developed picture's clamped Rec.709 luminance, the fullest bin 1. False,
// all bins 0, when the develop produced no pixel.
bool pbDevelopedLumaHistogram64(const TextureRef& image, const PBAdjustValues& values,
                                bool preserveHighlights, std::array<float, 64>& bins);

}  // namespace vt
