// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/Core/HalfFloat.h"
#include "Develop/Geometry/ImageGeometry.h"
#include "Develop/Geometry/TexelAccess.h"
#include "Develop/Measurements/DevelopMeasurements.h"

#include <algorithm>
#include <new>
#include <vector>

namespace vt {

namespace {

// Mean over the 2r + 1 samples centred on each element, edges repeated, as a running sum so
// the cost does not depend on r. `count` elements `stride` apart.
void boxLine(const float* in, float* out, int count, std::size_t stride, int r) {
    // Clamping the index repeats the edge samples. The sum is kept in double because it is added
    // to and subtracted from along the whole line, where float rounding would build up.
    auto at = [&](int i) { return static_cast<double>(in[std::clamp(i, 0, count - 1) * stride]); };
    const double norm = 1.0 / (2 * r + 1);
    // The window of element 0 holds the first sample r + 1 times, for positions -r to 0. With r =
    // 1 and 3, 6, 9 the sum is 3 * 2 + 6 = 12, mean 4; the next step adds 9, drops 3 and gives 18,
    // mean 6.
    double sum = at(0) * (r + 1);
    for (int i = 1; i <= r; ++i) sum += at(i);
    for (int i = 0; i < count; ++i) {
        out[i * stride] = static_cast<float>(sum * norm);
        // Drops a sample whose output is already written, so `in` and `out` must not be the same
        // memory.
        sum += at(i + r + 1) - at(i - r);
    }
}

// Horizontal pass then vertical pass.
void box(const std::vector<float>& in, std::vector<float>& out, std::vector<float>& scratch, int w,
         int h, int r) {
    for (int y = 0; y < h; ++y) {
        boxLine(in.data() + static_cast<std::size_t>(y) * w, scratch.data() + static_cast<std::size_t>(y) * w, w, 1, r);
    }
    // A stride of w walks down one column of the horizontal means.
    for (int x = 0; x < w; ++x) boxLine(scratch.data() + x, out.data() + x, h, static_cast<std::size_t>(w), r);
}

}  // namespace

// Filters the proxy's luminance with itself as the guide: window means and variances give a line a
// * I + b for each window, and the averaged lines are applied to the pixel's own luminance.
// pbMakeDevelopShader asks for the mask when highlights are preserved.
TextureRef pbHighlightBaseMask(const TextureRef& image) {
    if (!image) return nullptr;
    const TextureRef small = pbDownscaleToLongEdge(image, 256.0f);
    if (!small || small->width() <= 0 || small->height() <= 0 || small->format() != PixelFormat::rgba16f) {
        return nullptr;
    }
    const int w = small->width();
    const int h = small->height();
    const std::size_t n = static_cast<std::size_t>(w) * h;
    // The radius follows the proxy's size: a long edge of 256 gives 16, a window of 33 samples,
    // while one of 40 gives 3 and is raised to 4.
    const int r = std::max(4, static_cast<int>(geometry::roundHalfAway(std::max(w, h) / 16.0)));

    std::vector<float> I, II, meanI, meanII, a, b, meanA, meanB, scratch;
    try {
        // All working planes are allocated up front, so running out of memory ends in a null mask
        // before any filtering starts.
        for (auto* v : {&I, &II, &meanI, &meanII, &a, &b, &meanA, &meanB, &scratch}) v->resize(n);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    const std::uint16_t* px = small->pixels<std::uint16_t>();
    for (std::size_t i = 0; i < n; ++i) {
        const float lum = 0.2126f * halfToFloat(px[i * 4]) + 0.7152f * halfToFloat(px[i * 4 + 1]) +
                          0.0722f * halfToFloat(px[i * 4 + 2]);
        I[i] = std::max(lum, 0.0f);
        II[i] = I[i] * I[i];
    }

    // Self-guided filter: edges (variance large against ε) keep a ≈ 1, flat areas smooth out.
    constexpr float eps = 0.01f;
    box(I, meanI, scratch, w, h, r);
    box(II, meanII, scratch, w, h, r);
    for (std::size_t i = 0; i < n; ++i) {
        // Variance as the mean of squares less the square of the mean; rounding can push it
        // slightly below 0 in flat areas.
        const float var = std::max(meanII[i] - meanI[i] * meanI[i], 0.0f);
        // A variance of 0.09 gives a = 0.9 and keeps most of the detail; 0.0001 gives about 0.01,
        // so b, close to the window mean, takes over.
        a[i] = var / (var + eps);
        b[i] = meanI[i] * (1.0f - a[i]);
    }
    // Each pixel lies in many windows with different a and b; averaging them avoids visible steps
    // between neighbours.
    box(a, meanA, scratch, w, h, r);
    box(b, meanB, scratch, w, h, r);

    auto mask = CPUTexture::make(w, h, PixelFormat::rgba16f);
    if (!mask) return nullptr;
    std::uint16_t* out = mask->pixels<std::uint16_t>();
    const std::uint16_t one = pbFloatToHalf(1.0f);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint16_t q = pbFloatToHalf(meanA[i] * I[i] + meanB[i]);
        out[i * 4] = out[i * 4 + 1] = out[i * 4 + 2] = q;
        out[i * 4 + 3] = one;
    }
    return mask;
}

}  // namespace vt
