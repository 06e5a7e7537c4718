// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Develop/Core/CPUTexture.h"
#include "RawBridge/RawBridge.h"

#include <functional>
#include <string>

namespace vt {

// The decoded RAW as an RGBA half image (alpha 1), values kept as they are (linear, not
// clamped above 1; negatives become 0). Null without a record, pixels or a positive size.
TextureRef pbRawImageToSkImage(const RawBridgeImage* raw);

// From one read of the file: the half size when the request is at most 1200 pixels or the
// half size is at least as long, else the full size (the half when the full decode
// fails). Null when there is no decode; the caller frees it with rawbridge_free_image. With
// `binBelowHalf`, for a picture never shown larger than `longEdge`, a Bayer sensor's half
// size is binned further down to the smallest size that still has `longEdge` pixels.
RawBridgeImage* pbDecodeRawForLongEdge(const std::string& path, int longEdge, bool binBelowHalf = false);

// The same decode, except that when a Bayer sensor's full size is developed and
// `takeFullSize` accepts its upright size, it goes band by band straight into `fullSize`,
// the image pbRawImageToSkImage would make of it, and the record comes without pixels: no
// full-size float image is held. Otherwise `fullSize` is null.
RawBridgeImage* pbDecodeRawForLongEdge(const std::string& path, int longEdge, bool binBelowHalf,
                                       const std::function<bool(int width, int height)>& takeFullSize,
                                       TextureRef& fullSize);

}  // namespace vt
