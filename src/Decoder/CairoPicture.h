// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Image/Picture.h"

#include <cstddef>
#include <cstdint>

namespace vt {

// A cairo ARGB32 surface's pixels (premultiplied, native-endian B G R A words) as an 8-bit
// sRGB picture: RGBA with straight alpha, or RGB when `opaque`.
platform::Picture pictureFromCairoARGB32(const std::uint8_t* data, int width, int height, std::size_t stride,
                                         bool opaque);

}  // namespace vt
