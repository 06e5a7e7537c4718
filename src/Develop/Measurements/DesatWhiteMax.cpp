// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/Geometry/ImageGeometry.h"
#include "Develop/Measurements/DevelopMeasurements.h"
#include "Develop/Measurements/DevelopedPixelStatistics.h"
#include "Develop/Runners/DevelopRunner.h"

#include <cmath>

namespace vt {

// Develops a small proxy through pbDevelopRasterCPU, which takes the values as given and so starts
// no further measurement, and reads the anchor from its sorted-out luminances.
// pbPrepareDevelopValues stores the result in desatWhiteMax for the full develop.
bool PBDesatWhiteMax(const TextureRef& image, const PBAdjustValues& values,
                     bool preserveHighlights, float* outAnchor) {
    if (outAnchor) *outAnchor = 1.0f;
    if (!image) return false;
    const TextureRef proxy = pbDownscaleToLongEdge(image, 64.0f);
    // Measured on what Desat white itself sees: before the tone curve, without itself.
    PBAdjustValues copy = values;
    copy.values[8] = 0.0f;
    copy.desatWhiteMax = 1.0f;
    copy.curveOn = false;
    copy.curveLUT.reset();
    PBDevelopBuffer pixels;
    int w = 0, h = 0;
    if (!pbDevelopRasterCPU(proxy, copy, preserveHighlights, pixels, w, h)) return false;

    std::vector<float> luminance = measure::linearLuminances(pixels);
    // On an empty list, size() - 1 below would wrap around to a huge index.
    if (luminance.empty()) return false;
    // Rounded down: 4096 values give floor(4095 * 0.995) = 4074, which leaves 21 brighter values
    // above, so a few glints cannot set the anchor.
    const std::size_t k = static_cast<std::size_t>(std::floor((luminance.size() - 1) * 0.995));
    const float anchor = std::clamp(measure::kthSmallest(luminance, k), 0.02f, 1.0f);
    if (outAnchor) *outAnchor = anchor;
    return true;
}

}  // namespace vt
