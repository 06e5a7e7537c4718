// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/Core/DitheredOutput.h"

#include "Develop/Core/BlueNoise.h"
#include "Develop/Core/HalfFloat.h"
#include "Platform/Dispatch/BandThreadPool.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <mutex>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vt {

namespace {

constexpr int kTile = 64;

// The offsets of the three colour channels for every table cell, so the per-pixel cost is a
// read, a multiply-add and a floor.
const std::array<float, 3 * kTile * kTile>& channelOffsets() {
    static std::once_flag once;
    static std::array<float, 3 * kTile * kTile> offsets{};
    std::call_once(once, [] {
        for (int c = 0; c < 3; ++c) {
            for (int y = 0; y < kTile; ++y) {
                for (int x = 0; x < kTile; ++x) {
                    offsets[(c * kTile + y) * kTile + x] = pbBlueNoiseOffset(x, y, c);
                }
            }
        }
    });
    return offsets;
}

inline float clampUnit(float v) {
    v = v > 0.0f ? v : 0.0f;  // NaN becomes 0
    return v < 1.0f ? v : 1.0f;
}

inline std::uint8_t ditheredByte(float v, float offset) {
    const float q = std::floor(clampUnit(v) * 255.0f + offset);
    return static_cast<std::uint8_t>(q < 0.0f ? 0.0f : (q > 255.0f ? 255.0f : q));
}

// `blueFirst`: the bytes in blue, green, red, alpha order.
inline void ditherPixel(const float* offsets, int y, int x, const float rgb[3], std::uint8_t* out,
                        bool blueFirst = false) {
    const int cell = (y & (kTile - 1)) * kTile + (x & (kTile - 1));
    for (int c = 0; c < 3; ++c) out[blueFirst ? 2 - c : c] = ditheredByte(rgb[c], offsets[c * kTile * kTile + cell]);
    out[3] = 255;
}

void convertPixels(const std::uint16_t* src, std::size_t begin, std::size_t end, int row, const float* offsets,
                   std::uint8_t* dst, bool blueFirst) {
    for (std::size_t x = begin; x < end; ++x) {
        const float rgb[3] = {halfToFloat(src[x * 4]), halfToFloat(src[x * 4 + 1]), halfToFloat(src[x * 4 + 2])};
        ditherPixel(offsets, row, static_cast<int>(x), rgb, dst + x * 4, blueFirst);
    }
}

#if defined(__x86_64__)
// The offsets laid out as the pixels are (red, green, blue, 0 for alpha), so two pixels take
// one load.
const std::array<float, 4 * kTile * kTile>& interleavedOffsets() {
    static std::once_flag once;
    static std::array<float, 4 * kTile * kTile> offsets{};
    std::call_once(once, [] {
        const float* planar = channelOffsets().data();
        for (int cell = 0; cell < kTile * kTile; ++cell)
            for (int c = 0; c < 3; ++c) offsets[cell * 4 + c] = planar[c * kTile * kTile + cell];
    });
    return offsets;
}

// Two pixels per step in the same operations as ditheredByte (the processor's half-float
// conversion is exact, and a NaN ends at 0 as there); an odd last pixel goes the plain way.
__attribute__((target("avx2,f16c"))) void convertRowF16C(const std::uint16_t* src, std::size_t count, int row,
                                                         const float* offsets, std::uint8_t* dst, bool blueFirst) {
    const float* rowOffsets = interleavedOffsets().data() + (row & (kTile - 1)) * kTile * 4;
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), scale = _mm256_set1_ps(255.0f),
                 top = _mm256_set1_ps(255.0f);
    const __m256i firstDwords = _mm256_setr_epi32(0, 4, 0, 0, 0, 0, 0, 0);
    const __m128i opaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    std::size_t x = 0;
    for (; x + 2 <= count; x += 2) {
        const __m256 v = _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x * 4)));
        const __m256 unit = _mm256_min_ps(_mm256_max_ps(v, zero), one);
        const __m256 offset = _mm256_loadu_ps(rowOffsets + (x & (kTile - 1)) * 4);
        const __m256 q = _mm256_floor_ps(_mm256_add_ps(_mm256_mul_ps(unit, scale), offset));
        __m256i level = _mm256_cvtps_epi32(_mm256_min_ps(_mm256_max_ps(q, zero), top));
        if (blueFirst) level = _mm256_shuffle_epi32(level, _MM_SHUFFLE(3, 0, 1, 2));
        // Each 128-bit half holds one pixel's four levels: narrow both to bytes, side by side.
        const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(level, level), level);
        const __m128i pair = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(bytes, firstDwords));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + x * 4), _mm_or_si128(pair, opaque));
    }
    convertPixels(src, x, count, row, offsets, dst, blueFirst);
}

bool hasF16C() {
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("f16c");
    return has;
}
#endif

// One row of `count` pixels; only the low six bits of the row number matter.
void convertRow(const std::uint16_t* src, std::size_t count, int row, const float* offsets, std::uint8_t* dst,
                bool blueFirst = false) {
#if defined(__x86_64__)
    if (hasF16C()) {
        convertRowF16C(src, count, row, offsets, dst, blueFirst);
        return;
    }
#endif
    convertPixels(src, 0, count, row, offsets, dst, blueFirst);
}

}  // namespace

void pbHalfRGBARowsToRGBA8Dithered(const std::uint16_t* halfFrame, int width, int firstRow, int endRow,
                                   std::uint8_t* rgba8Frame, bool blueFirst) {
    if (!halfFrame || !rgba8Frame || width < 1) return;
    const float* offsets = channelOffsets().data();
    const std::size_t w = static_cast<std::size_t>(width);
    for (int y = firstRow; y < endRow; ++y) {
        const std::size_t begin = static_cast<std::size_t>(y) * w;
        convertRow(halfFrame + begin * 4, w, y, offsets, rgba8Frame + begin * 4, blueFirst);
    }
}

void pbHalfRGBAToRGBA8Dithered(const std::uint16_t* halfPixels, std::size_t pixelCount,
                               std::uint8_t* rgba8, int width) {
    if (!halfPixels || !rgba8 || pixelCount == 0) return;
    if (width < 1) {
        for (std::size_t i = 0; i < pixelCount; ++i) {
            for (int c = 0; c < 3; ++c) {
                const float v = clampUnit(halfToFloat(halfPixels[i * 4 + c]));
                rgba8[i * 4 + c] = static_cast<std::uint8_t>(std::round(v * 255.0f));
            }
            rgba8[i * 4 + 3] = 255;
        }
        return;
    }
    const std::size_t w = static_cast<std::size_t>(width);
    // Row by row (no division per pixel), in bands of rows on every core: a frame of the
    // editor converts close to a million pixels while a slider moves.
    const auto convertRows = [&](std::size_t firstRow, std::size_t endRow) {
        const float* offsets = channelOffsets().data();
        for (std::size_t y = firstRow; y < endRow; ++y) {
            const std::size_t begin = y * w;
            convertRow(halfPixels + begin * 4, std::min(pixelCount - begin, w), static_cast<int>(y), offsets,
                       rgba8 + begin * 4);
        }
    };
    const std::size_t rows = (pixelCount + w - 1) / w;
    constexpr std::size_t kBandRows = 16;
    constexpr std::size_t kSerialPixels = std::size_t(1) << 16;  // a thumbnail: not worth the hand-off
    const std::size_t bands = (rows + kBandRows - 1) / kBandRows;
    if (pixelCount <= kSerialPixels || bands < 2 || bands > std::size_t(INT_MAX)) {
        convertRows(0, rows);
        return;
    }
    platform::BandThreadPool::shared().parallelFor(static_cast<int>(bands), 0, [&](int band) {
        const std::size_t first = std::size_t(band) * kBandRows;
        convertRows(first, std::min(rows, first + kBandRows));
    });
}

void pbFloatRGBAToRGBA8Dithered(const float* floatFrame, int width, int height,
                                std::uint8_t* rgba8) {
    if (!floatFrame || !rgba8 || width <= 0 || height <= 0) return;
    const float* offsets = channelOffsets().data();
    const std::size_t rowValues = static_cast<std::size_t>(width) * 4;
    for (int i = 0; i < height; ++i) {
        const float* src = floatFrame + static_cast<std::size_t>(height - 1 - i) * rowValues;
        std::uint8_t* dst = rgba8 + static_cast<std::size_t>(i) * rowValues;
        for (int x = 0; x < width; ++x) ditherPixel(offsets, i, x, src + x * 4, dst + x * 4);
    }
}

}  // namespace vt
