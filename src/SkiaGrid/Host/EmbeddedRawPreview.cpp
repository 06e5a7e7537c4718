// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaGrid/Host/EmbeddedRawPreview.h"

#include "Platform/Image/ImageBytes.h"
#include "Platform/Image/ImageSource.h"
#include "RawBridge/RawBridge.h"

#include <algorithm>

namespace vt {

// Pulls the embedded preview out of a RAW file through the bridge and has the platform decoder
// reduce it. The buffer is adopted before its length is tested, so an empty one is still released
// on that return. A pixelSize of 20, zero or less is raised to 64, and a step that fails yields
// nothing.
std::optional<platform::Picture> embeddedRawPreview(const std::filesystem::path& url, int pixelSize) {
    std::size_t length = 0;
    std::uint8_t* bytes = rawbridge_extract_preview(url.string().c_str(), &length);
    if (!bytes) return std::nullopt;
    // The bridge's buffer is decoded in place and only ever freed by the bridge.
    auto data = platform::ImageBytes::adopt(bytes, length, [bytes] { rawbridge_free_buffer(bytes); });
    if (length == 0) return std::nullopt;
    auto source = platform::ImageSource::fromBytes(data);
    if (!source) return std::nullopt;
    platform::ThumbnailOptions options;
    options.maxPixelSize = std::max(pixelSize, 64);
    options.applyOrientation = true;
    auto picture = source->thumbnail(options);
    if (!picture) return std::nullopt;
    return std::move(*picture);
}

}  // namespace vt
