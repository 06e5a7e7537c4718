// SPDX-License-Identifier: GPL-3.0-or-later
#include "Publish/SharedGallery/SharedThumbnailDecoder.h"

#include "Platform/Image/ImageSource.h"

namespace vt::SharedThumbnailDecoder {

// Turns thumbnail bytes into a small picture, checking the cheap limits first: byte count, then
// the dimensions the image declares, and only then the decoding.
std::optional<platform::Picture> decode(const Bytes& data, int maxPixelSize) {
    if (data.empty() || data.size() > maximumBytes) return std::nullopt;
    auto source = platform::ImageSource::fromBytes(std::string(data.begin(), data.end()));
    if (!source) return std::nullopt;
    const auto& properties = source->properties();
    // Widening before multiplying keeps large claims from overflowing: 50,000 by 50,000 gives
    // 2,500,000,000, which is refused, while 8,000 by 5,000 meets the limit exactly and passes.
    const std::int64_t pixels = std::int64_t(properties.pixelWidth) * std::int64_t(properties.pixelHeight);
    if (pixels <= 0 || pixels > maximumSourcePixels) return std::nullopt;
    platform::ThumbnailOptions options;
    options.maxPixelSize = maxPixelSize;
    options.allowEmbeddedThumbnail = true;
    auto picture = source->thumbnail(options);
    if (!picture) return std::nullopt;
    return std::move(picture.value());
}

}  // namespace vt::SharedThumbnailDecoder
