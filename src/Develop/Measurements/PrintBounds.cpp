// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/Geometry/ImageGeometry.h"
#include "Develop/Measurements/DevelopMeasurements.h"
#include "Develop/Measurements/DevelopedPixelStatistics.h"
#include "Develop/Runners/DevelopRunner.h"

#include <cmath>

namespace vt {

// Turns the proxy's linear luminances into lightness and picks a low and a high rank from them as
// the print bounds. Print simulation is switched off in the copy because the bounds are an input
// to it, and pbDevelopRasterCPU is used since the measuring develop would call back into this
// function's caller.
bool pbMeasurePrintBounds(const TextureRef& image, const PBAdjustValues& values,
                          bool preserveHighlights, float* outL0, float* outL1) {
    if (outL0) *outL0 = 0.0f;
    if (outL1) *outL1 = 1.0f;
    if (!image) return false;
    const TextureRef proxy = pbDownscaleToLongEdge(image, 64.0f);
    PBAdjustValues copy = values;
    copy.printSimulation = false;
    PBDevelopBuffer pixels;
    int w = 0, h = 0;
    if (!pbDevelopRasterCPU(proxy, copy, preserveHighlights, pixels, w, h)) return false;

    std::vector<float> lightness = measure::linearLuminances(pixels);
    if (lightness.empty()) return false;
    for (float& v : lightness) {
        // Below the threshold a straight line replaces the cube root, which is too steep near
        // black. A luminance of 0.18 has the root 0.565 and a lightness of about 0.495.
        const float f = v > 0.008856f ? std::cbrt(v) : 7.787f * v + 16.0f / 116.0f;
        v = std::clamp((116.0f * f - 16.0f) / 100.0f, 0.0f, 1.0f);
    }
    const std::size_t n = lightness.size();
    // With 4096 values the ranks are 40 and 4054. The reordering done by the first selection does
    // not disturb the second.
    const float lo = measure::kthSmallest(lightness, static_cast<std::size_t>(std::floor((n - 1) * 0.01)));
    const float hi = measure::kthSmallest(lightness, static_cast<std::size_t>(std::floor((n - 1) * 0.99)));
    // A picture of a single tone has no usable range, so the outputs stay at 0 and 1.
    if (!(hi > lo + 0.001f)) return false;
    if (outL0) *outL0 = lo;
    if (outL1) *outL1 = hi;
    return true;
}

}  // namespace vt
