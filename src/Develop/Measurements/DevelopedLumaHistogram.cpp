// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/Core/HalfFloat.h"
#include "Develop/Measurements/DevelopMeasurements.h"
#include "Develop/Runners/DevelopRunner.h"

#include <algorithm>
#include <cmath>

namespace vt {

// Develops the image at its own size, measurements included, and counts each pixel in one of 64
// equal luminance steps. The weights are applied to the output values as they stand, without the
// sRGB decoding that linearLuminances does.
bool pbDevelopedLumaHistogram64(const TextureRef& image, const PBAdjustValues& values,
                                bool preserveHighlights, std::array<float, 64>& bins) {
    bins.fill(0.0f);
    PBDevelopBuffer pixels;
    int w = 0, h = 0;
    if (!pbDevelopToHalfPixelsCPU(image, values, preserveHighlights, pixels, w, h) || pixels.empty()) {
        return false;
    }
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
        float y = 0.2126f * halfToFloat(pixels[i]) + 0.7152f * halfToFloat(pixels[i + 1]) +
                  0.0722f * halfToFloat(pixels[i + 2]);
        y = y > 0.0f ? std::min(y, 1.0f) : 0.0f;  // NaN counts as black
        // A y of 0.5 goes to bin 32; a y of 1 would give 64, one past the end, and is held in bin
        // 63.
        bins[std::min(static_cast<int>(std::floor(y * 64.0f)), 63)] += 1.0f;
    }
    const float fullest = *std::max_element(bins.begin(), bins.end());
    if (fullest > 0.0f) {
        for (float& b : bins) b /= fullest;
    }
    return true;
}

}  // namespace vt
