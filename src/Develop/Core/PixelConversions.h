// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

namespace vt {

// Develop pixels are RGBA half floats, top row first, stride width × 8 bytes. OpenFX frames
// are RGBA 32-bit floats, bottom row first, stride width × 16 bytes. Both calls do nothing
// when a buffer is missing or a size is not above 0.

// Widens every value exactly and flips the rows.
void pbHalfRGBAToFloatRGBAFlipped(const std::uint16_t* halfPixels, int width, int height,
                                  float* floatFrame);

// Narrows every value (round to nearest even), flips the rows and makes every pixel opaque.
void pbFloatRGBAToHalfRGBAFlipped(const float* floatFrame, int width, int height,
                                  std::uint16_t* halfPixels);

// `pixels` RGB float pixels to opaque RGBA halves by the develop core's own narrowing
// (pbFloatToHalf, bit for bit), four values at a time where the processor allows.
void pbFloatRGBToHalfRGBA(const float* rgb, std::size_t pixels, std::uint16_t* rgba);

}  // namespace vt
