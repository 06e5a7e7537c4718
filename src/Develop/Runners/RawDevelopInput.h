// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Develop/Core/CPUTexture.h"
#include "RawBridge/RawBridge.h"

#include <string>

namespace vt {

// The decoded RAW as an RGBA half image (alpha 1), values kept as they are (linear, not
// clamped above 1; negatives become 0). Null without a record, pixels or a positive size.
TextureRef pbRawImageToSkImage(const RawBridgeImage* raw);

// Decodes at half size first and decodes the full size only when the request is above
// 1200 pixels and the half-size result is smaller than it. Returns whichever decode
// exists (null when none); the caller frees it with rawbridge_free_image. With
// `binBelowHalf`, for a picture never shown larger than `longEdge`, a Bayer sensor's half
// size is binned further down to the smallest size that still has `longEdge` pixels.
RawBridgeImage* pbDecodeRawForLongEdge(const std::string& path, int longEdge, bool binBelowHalf = false);

}  // namespace vt
