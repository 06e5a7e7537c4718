// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Image/Picture.h"
#include "Platform/Foundation/Value.h"

#include <cstdint>
#include <optional>

namespace vt::SharedThumbnailDecoder {

// Thumbnails come from another person's records: an image that claims more pixels than this
// is not decoded, so a small file cannot make us allocate gigabytes.
inline constexpr std::int64_t maximumSourcePixels = 40'000'000;
inline constexpr std::size_t maximumBytes = 32u << 20;

// The thumbnail reduced to `maxPixelSize` on its long side, upright; nothing when the bytes
// are no image, too large, or fail to decode.
std::optional<platform::Picture> decode(const Bytes& data, int maxPixelSize);

}  // namespace vt::SharedThumbnailDecoder
