// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/HSLCurves/HSLCurveValueCodec.h"

#include <algorithm>
#include <cmath>

namespace vt {
namespace {

// Packs the curves into one float list, each as a point count followed by its x, y pairs, and
// unpacks such a list again. Decoding walks the list with a single cursor, so each count decides
// where the next curve begins. Coordinates are limited to 0..1 on the way in only.
double unitCoordinate(float v) {
    if (std::isnan(v) || v < 0.0f) return 0.0;
    return v > 1.0f ? 1.0 : static_cast<double>(v);
}

}  // namespace

std::vector<float> encodeHSLCurves(const HSLCurveSet& curves) {
    std::vector<float> out;
    for (const auto& curve : curves) {
        out.push_back(static_cast<float>(curve.size()));
        for (const PBHSLCurvePoint& p : curve) {
            out.push_back(static_cast<float>(p.x));
            out.push_back(static_cast<float>(p.y));
        }
    }
    return out;
}

HSLCurveSet decodeHSLCurves(std::span<const float> v) {
    HSLCurveSet curves(kHSLCurveModeCount);
    const std::size_t n = v.size();
    std::size_t j = 0;
    for (auto& curve : curves) {
        if (j >= n) break;
        const double rounded = std::round(static_cast<double>(v[j]));  // halves away from zero
        // A count beyond any possible list length is as meaningless as a NaN one.
        const std::size_t claimed =
            std::isfinite(rounded) && rounded > 0.0 && rounded < 1e12 ? static_cast<std::size_t>(rounded) : 0;
        // The check at the top of the loop guarantees j < n, so this subtraction cannot wrap. For
        // {3, 0.1, 0.2, 0.3}, three points are claimed but (4 - 0 - 1) / 2 = 1 is taken.
        const std::size_t taken = std::min(claimed, (n - j - 1) / 2);
        curve.reserve(taken);
        for (std::size_t i = 0; i < taken; ++i)
            curve.push_back({unitCoordinate(v[j + 1 + 2 * i]), unitCoordinate(v[j + 2 + 2 * i])});
        j += 1 + 2 * taken;
    }
    return curves;
}

}  // namespace vt
