// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RawBridge/ColourCalibration.h"

#include <array>
#include <vector>

namespace vt {

// What the highlight pass needs to see a developed pixel as white-balanced camera RGB.
struct HighlightAnalysis {
    bool on = false;
    Matrix3 p = kIdentity3;             // linear sRGB -> white-balanced camera RGB, rows normalised
    std::array<float, 3> wb{1, 1, 1};  // the camera's as-shot coefficients
};

inline constexpr float kHighlightStart = 0.9353f;
inline constexpr float kHighlightEnd = 0.995f;

// `decoderWb` is the decoder's R, G, B coefficients (NaN first when there are none).
HighlightAnalysis analyseHighlights(const std::array<float, 3>& decoderWb,
                                    const std::vector<IlluminantMatrix>& matrices);

// Blends a pixel towards grey as its most exposed sensor channel nears clipping, so that
// clipped highlights turn neutral instead of magenta or cyan.
inline void desaturateHighlight(const HighlightAnalysis& a, float& r, float& g, float& b) {
    const Matrix3& p = a.p;
    const float c0 = (p[0] * r + p[1] * g) + p[2] * b;
    const float c1 = (p[3] * r + p[4] * g) + p[5] * b;
    const float c2 = (p[6] * r + p[7] * g) + p[8] * b;
    float m = c0 / a.wb[0];
    const float m1 = c1 / a.wb[1];
    const float m2 = c2 / a.wb[2];
    if (m1 > m || m != m) m = m1;
    if (m2 > m || m != m) m = m2;
    if (!(m > kHighlightStart)) {
        return;
    }
    constexpr float ramp = kHighlightEnd - kHighlightStart;
    float t = (m - kHighlightStart) / ramp;
    t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
    const float s = t * t * (3.0f - 2.0f * t);
    float level = 0.0f;
    const float l0 = c0 < kHighlightEnd * a.wb[0] ? c0 : kHighlightEnd * a.wb[0];
    const float l1 = c1 < kHighlightEnd * a.wb[1] ? c1 : kHighlightEnd * a.wb[1];
    const float l2 = c2 < kHighlightEnd * a.wb[2] ? c2 : kHighlightEnd * a.wb[2];
    if (l0 > level) level = l0;
    if (l1 > level) level = l1;
    if (l2 > level) level = l2;
    r += (level - r) * s;
    g += (level - g) * s;
    b += (level - b) * s;
}

}  // namespace vt
