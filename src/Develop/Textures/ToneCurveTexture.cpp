// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/Textures/ToneCurveTexture.h"

#include "Develop/Core/HalfFloat.h"

#include <algorithm>
#include <cstdint>

namespace vt {

// Evaluates a tone curve straight from its control points and bakes it into a one-row lookup
// image. The baking calls the evaluator once per entry and clamps the result there, because the
// spline can overshoot its points.
float pbSampleToneCurve(const float* xs, const float* ys, int count, float x) {
    if (!xs || !ys || count < 2) return x;
    if (x <= xs[0]) return ys[0];
    if (x >= xs[count - 1]) return ys[count - 1];

    // Finds the first segment whose right end reaches x; the bound keeps i + 1 inside the arrays.
    int i = 0;
    while (i < count - 2 && !(x <= xs[i + 1])) ++i;

    const float h = std::max(xs[i + 1] - xs[i], 1e-5f);
    // Inner slopes span both neighbours, end slopes only their own segment. For (0, 0), (0.5,
    // 0.7), (1, 1) the first slope is 0.7 / 0.5 = 1.4 and the middle one 1 / 1 = 1.
    const float m0 = i > 0 ? (ys[i + 1] - ys[i - 1]) / std::max(xs[i + 1] - xs[i - 1], 1e-5f)
                           : (ys[1] - ys[0]) / h;
    const float m1 = i < count - 2 ? (ys[i + 2] - ys[i]) / std::max(xs[i + 2] - xs[i], 1e-5f)
                                   : (ys[count - 1] - ys[count - 2]) / h;

    const float t = (x - xs[i]) / h;
    const float t2 = t * t;
    const float t3 = t2 * t;
    return (2 * t3 - 3 * t2 + 1) * ys[i] + (t3 - 2 * t2 + t) * h * m0 + (-2 * t3 + 3 * t2) * ys[i + 1] +
           (t3 - t2) * h * m1;
}

TextureRef PBCurveLUTImage(const float* xs, const float* ys, int count) {
    if (!xs || !ys || count < 2) return nullptr;
    auto image = CPUTexture::make(kToneCurveTableSize, 1, PixelFormat::rgba16f);
    if (!image) return nullptr;
    std::uint16_t* texel = image->pixels<std::uint16_t>();
    const std::uint16_t one = pbFloatToHalf(1.0f);
    for (int i = 0; i < kToneCurveTableSize; ++i, texel += 4) {
        const float y = pbSampleToneCurve(xs, ys, count, static_cast<float>(i) / (kToneCurveTableSize - 1));
        const std::uint16_t v = pbFloatToHalf(std::clamp(y, 0.0f, 1.0f));
        texel[0] = texel[1] = texel[2] = v;
        texel[3] = one;
    }
    return image;
}

}  // namespace vt
