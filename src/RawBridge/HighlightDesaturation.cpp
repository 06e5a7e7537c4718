// SPDX-License-Identifier: GPL-3.0-or-later
#include "RawBridge/HighlightDesaturation.h"

#include <algorithm>
#include <cmath>

namespace vt {

// Builds the data desaturateHighlight() works from; every early return leaves `on` false, though
// `wb` is already filled in.
HighlightAnalysis analyseHighlights(const std::array<float, 3>& decoderWb,
                                    const std::vector<IlluminantMatrix>& matrices) {
    HighlightAnalysis analysis;
    analysis.wb = std::isnan(decoderWb[0]) ? std::array<float, 3>{1, 1, 1} : decoderWb;
    // The highlight pass divides by these coefficients, so a zero, negative, tiny or non-finite
    // one keeps it off.
    for (const float w : analysis.wb) {
        if (!std::isfinite(w) || !(w > 0.000001f)) {
            return analysis;  // off
        }
    }

    // Without a preferred matrix the identity goes through the same normalisation, so the pass can
    // still be on.
    Matrix3 m = kIdentity3;
    if (const auto found = preferredCameraMatrix(matrices)) {
        if (found->values.size() != 9) {
            return analysis;  // four-colour camera: no three-channel view of the sensor
        }
        std::copy(found->values.begin(), found->values.end(), m.begin());
        m = bradfordAdaptToD65(m, found->illuminant);
    }
    analysis.p = srgbToCameraNormalised(m);
    analysis.on = allFinite(analysis.p);
    return analysis;
}

}  // namespace vt
