// SPDX-License-Identifier: GPL-3.0-or-later
#include "RawBridge/PixelGeometry.h"

#include "RawBridge/ParallelRows.h"

#include <algorithm>
#include <stdexcept>

namespace vt {

// Rejects bad sizes by exception, copies images too small to halve, and otherwise fills the
// half-size rows in parallel bands. Each output row y reads only source rows 2y and 2y + 1, so the
// bands write disjoint memory.
RgbPixels downsample_2x2(const float* samples, size_t count, int32_t width, int32_t height) {
    // A negative dimension wraps here to a huge unsigned value; the sign tests below reject it
    // before the product is used.
    const size_t needed = size_t(width) * size_t(height) * 3;
    if (width < 0 || height < 0 || count < needed) {
        throw std::length_error("downsample_2x2: buffer smaller than its size");
    }
    if (width < 2 || height < 2) {
        RgbPixels copy{FloatBuffer(needed), width, height};
        std::copy(samples, samples + needed, copy.samples.data());
        return copy;
    }
    RgbPixels result;
    result.width = width / 2;
    result.height = height / 2;
    result.samples = FloatBuffer(size_t(result.width) * size_t(result.height) * 3);
    const size_t inRow = size_t(width) * 3;
    parallelRows(result.height, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const float* top = samples + size_t(2 * y) * inRow;
            const float* bottom = top + inRow;
            float* out = result.samples.data() + size_t(y) * size_t(result.width) * 3;
            for (int x = 0; x < result.width; ++x) {
                for (size_t c = 0; c < 3; ++c) {
                    // Index of channel c in the block's left pixel; adding 3 gives the same
                    // channel one pixel to the right. For x = 1, c = 2 these are floats 8 and 11,
                    // the blue of source pixels 2 and 3.
                    const size_t left = size_t(2 * x) * 3 + c;
                    // Float addition is not associative, so regrouping these terms could change
                    // the last bits of the result.
                    out[size_t(x) * 3 + c] = (((top[left] + top[left + 3]) + bottom[left]) + bottom[left + 3]) * 0.25f;
                }
            }
        }
    });
    return result;
}

RgbPixels orient_pixels(FloatBuffer samples, int32_t width, int32_t height, uint32_t orientation) {
    if (orientation < 2 || orientation > 8) {
        return RgbPixels{std::move(samples), width, height};
    }
    if (width < 0 || height < 0 || samples.size() < size_t(width) * size_t(height) * 3) {
        throw std::length_error("orient_pixels: buffer smaller than its size");
    }
    const bool swaps = orientation >= 5;
    RgbPixels result;
    result.width = swaps ? height : width;
    result.height = swaps ? width : height;
    // Every output pixel is written below, so the new buffer needs no clearing.
    result.samples = FloatBuffer(size_t(width) * size_t(height) * 3);
    // 64-bit copies keep sy * W + sx from overflowing 32 bits on large images.
    const int64_t W = width;
    const int64_t H = height;
    parallelRows(result.height, [&](int begin, int end) {
        for (int64_t y = begin; y < end; ++y) {
            float* out = result.samples.data() + size_t(y) * size_t(result.width) * 3;
            for (int64_t x = 0; x < result.width; ++x) {
                int64_t sx = 0, sy = 0;
                // Maps each output position back to its source pixel. With orientation 6 and a 3 x
                // 2 source, the output is 2 x 3: its (0, 0) reads source (0, 1) and its (1, 0)
                // reads source (0, 0), so the left column, read upwards, becomes the top row.
                switch (orientation) {
                case 2: sx = W - 1 - x; sy = y; break;
                case 3: sx = W - 1 - x; sy = H - 1 - y; break;
                case 4: sx = x; sy = H - 1 - y; break;
                case 5: sx = y; sy = x; break;
                case 6: sx = y; sy = H - 1 - x; break;
                case 7: sx = W - 1 - y; sy = H - 1 - x; break;
                default: sx = W - 1 - y; sy = x; break;  // 8
                }
                const float* in = samples.data() + size_t(sy * W + sx) * 3;
                out[x * 3] = in[0];
                out[x * 3 + 1] = in[1];
                out[x * 3 + 2] = in[2];
            }
        }
    });
    return result;
}

}  // namespace vt
