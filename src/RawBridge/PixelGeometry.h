// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "RawBridge/FloatBuffer.h"

#include <cstddef>
#include <cstdint>

namespace vt {

// Interleaved RGB floats, rows top to bottom.
struct RgbPixels {
    FloatBuffer samples;
    int32_t width = 0;
    int32_t height = 0;
};

// Averages 2 x 2 blocks; an odd last row or column is dropped. Images narrower or
// lower than 2 come back unchanged. `count` is the number of floats in `samples`.
RgbPixels downsample_2x2(const float* samples, size_t count, int32_t width, int32_t height);

// Turns the pixels into display orientation for EXIF orientations 2 to 8 (5 to 8 swap
// width and height); any other value returns them as they are.
RgbPixels orient_pixels(FloatBuffer samples, int32_t width, int32_t height, uint32_t orientation);

}  // namespace vt
