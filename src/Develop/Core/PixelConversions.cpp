// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/Core/PixelConversions.h"

#include "Develop/Core/HalfFloat.h"

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vt {

namespace {

#if defined(__SSE2__)
// pbFloatToHalf on four lanes, without branches: NaN and negatives to 0, capped at 65504,
// the mantissa rounded half up; below the smallest normal half the value in units of
// 2^-24 (exact as a float) is truncated and its fraction compared with one half.
inline __m128i floatToHalf4(__m128 value) {
    const __m128 v = _mm_min_ps(_mm_max_ps(value, _mm_setzero_ps()), _mm_set1_ps(65504.0f));  // max gives 0 for NaN
    const __m128i bits = _mm_castps_si128(v);
    const __m128i one = _mm_set1_epi32(1);
    const __m128i normal = _mm_add_epi32(_mm_sub_epi32(_mm_srli_epi32(bits, 13), _mm_set1_epi32(112 << 10)),
                                         _mm_and_si128(_mm_srli_epi32(bits, 12), one));
    const __m128 scaled = _mm_min_ps(_mm_mul_ps(v, _mm_set1_ps(16777216.0f)), _mm_set1_ps(1024.0f));
    const __m128i whole = _mm_cvttps_epi32(scaled);
    const __m128 fraction = _mm_sub_ps(scaled, _mm_cvtepi32_ps(whole));
    const __m128i up = _mm_and_si128(_mm_castps_si128(_mm_cmpge_ps(fraction, _mm_set1_ps(0.5f))), one);
    const __m128i subnormal = _mm_add_epi32(whole, up);
    const __m128i isNormal = _mm_cmpgt_epi32(bits, _mm_set1_epi32(0x387FFFFF));
    return _mm_or_si128(_mm_and_si128(isNormal, normal), _mm_andnot_si128(isNormal, subnormal));
}
#endif

}  // namespace

void pbFloatRGBToHalfRGBA(const float* rgb, std::size_t pixels, std::uint16_t* rgba) {
    if (!rgb || !rgba) return;
    const std::uint16_t one = pbFloatToHalf(1.0f);
    std::size_t i = 0;
#if defined(__SSE2__)
    // Two pixels a step; each four-float load reads one value past its pixel, so the
    // last pixel is left to the plain loop.
    const __m128i alpha = _mm_set_epi16(static_cast<short>(one), 0, 0, 0, static_cast<short>(one), 0, 0, 0);
    const __m128i colour = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
    for (; i + 2 < pixels; i += 2) {
        const __m128i a = floatToHalf4(_mm_loadu_ps(rgb + i * 3));
        const __m128i b = floatToHalf4(_mm_loadu_ps(rgb + i * 3 + 3));
        const __m128i packed = _mm_packs_epi32(a, b);  // halves are at most 0x7BFF: no saturation
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rgba + i * 4),
                         _mm_or_si128(_mm_and_si128(packed, colour), alpha));
    }
#endif
    for (; i < pixels; ++i) {
        rgba[i * 4] = pbFloatToHalf(rgb[i * 3]);
        rgba[i * 4 + 1] = pbFloatToHalf(rgb[i * 3 + 1]);
        rgba[i * 4 + 2] = pbFloatToHalf(rgb[i * 3 + 2]);
        rgba[i * 4 + 3] = one;
    }
}

void pbHalfRGBAToFloatRGBAFlipped(const std::uint16_t* halfPixels, int width, int height,
                                  float* floatFrame) {
    if (!halfPixels || !floatFrame || width <= 0 || height <= 0) return;
    const std::size_t rowValues = static_cast<std::size_t>(width) * 4;
    for (int i = 0; i < height; ++i) {
        const std::uint16_t* src = halfPixels + static_cast<std::size_t>(i) * rowValues;
        float* dst = floatFrame + static_cast<std::size_t>(height - 1 - i) * rowValues;
        for (std::size_t v = 0; v < rowValues; ++v) dst[v] = halfToFloat(src[v]);
    }
}

void pbFloatRGBAToHalfRGBAFlipped(const float* floatFrame, int width, int height,
                                  std::uint16_t* halfPixels) {
    if (!floatFrame || !halfPixels || width <= 0 || height <= 0) return;
    const std::size_t rowValues = static_cast<std::size_t>(width) * 4;
    constexpr std::uint16_t kHalfOne = 0x3C00;
    for (int i = 0; i < height; ++i) {
        const float* src = floatFrame + static_cast<std::size_t>(height - 1 - i) * rowValues;
        std::uint16_t* dst = halfPixels + static_cast<std::size_t>(i) * rowValues;
        for (std::size_t v = 0; v < rowValues; ++v) dst[v] = floatToHalfNearestEven(src[v]);
        for (std::size_t v = 3; v < rowValues; v += 4) dst[v] = kHalfOne;
    }
}

}  // namespace vt
