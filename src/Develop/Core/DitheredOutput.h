// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

namespace vt {

// 8-bit RGBA output (alpha 255) for SDR files and thumbnails. Each channel is clamped to
// 0..1 and quantised as floor(v·255 + blue-noise offset), so the average of a flat area
// keeps its exact level.

// Half pixels, top row first; pixel i sits at (i mod width, i div width). A width below 1
// rounds each value to nearest (halves away from zero) without dither. Nothing happens for
// a missing buffer or a count of 0.
void pbHalfRGBAToRGBA8Dithered(const std::uint16_t* halfPixels, std::size_t pixelCount,
                               std::uint8_t* rgba8, int width);

// Rows [firstRow, endRow) of a half frame `width` (at least 1) pixels wide, top row first,
// into the same rows of an 8-bit frame, dithered exactly as the whole-frame conversion
// dithers them; with `blueFirst` each pixel's bytes are blue, green, red, alpha (the order a
// screen's 32-bit pixels have in memory). On the calling thread.
void pbHalfRGBARowsToRGBA8Dithered(const std::uint16_t* halfFrame, int width, int firstRow, int endRow,
                                   std::uint8_t* rgba8Frame, bool blueFirst = false);

// Float frame, bottom row first, into 8-bit rows top first (output row i is frame row
// height − 1 − i and is dithered as row i).
void pbFloatRGBAToRGBA8Dithered(const float* floatFrame, int width, int height,
                                std::uint8_t* rgba8);

}  // namespace vt
