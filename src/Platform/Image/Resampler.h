// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Result.h"
#include "Platform/Image/Picture.h"

namespace vt::platform {

// High-quality resampling: a separable Lanczos-3 filter, widened when reducing so that every
// source pixel contributes (no aliasing), computed on premultiplied samples so that
// transparent pixels do not bleed their colour. Shrinks and enlarges. `bitsPerComponent`
// 0 keeps the picture's depth, else 8 or 16. The colour space tag is kept.
Result<Picture> resizePicture(const Picture& picture, int width, int height, int bitsPerComponent = 0);

// Converts between 8 and 16 bits per component (and adds or drops alpha) without resizing.
Result<Picture> convertPixelFormat(const Picture& picture, PixelFormat format);
// The same for rows [y0, y1) only, written as packed rows `outBytesPerRow` apart from `out`:
// for a consumer that takes a picture a few rows at a time.
void convertPixelRows(const Picture& picture, int y0, int y1, PixelFormat format, std::uint8_t* out,
                      std::size_t outBytesPerRow);

struct PixelSize {
    int width = 0;
    int height = 0;
    bool operator==(const PixelSize&) const = default;
};
// The size whose long side is `longSide`, aspect ratio kept, the short side rounded to nearest
// and at least 1.
PixelSize fittedSize(int width, int height, int longSide);

}  // namespace vt::platform
