// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/Exif/PixelSizeFromImageProperties.h"

#include "Metadata/Orientation/XMPOrientation.h"
#include "Metadata/Orientation/XMPOrientationLookup.h"
#include "Platform/Image/Exif/ImagePropertyKeys.h"

namespace vt {

namespace keys = platform::imageproperty;

namespace {

// Works out the size at which an image is shown from its property dictionary. The stored width and
// height are read first, then an orientation is chosen, and the sides are swapped if it calls for
// that. A property that is not an integer is treated like a missing one.
std::optional<std::int64_t> integerProperty(const ValueMap& properties, const char* key) {
    const auto it = properties.find(key);
    if (it == properties.end() || !it->second.isInteger()) return std::nullopt;
    return it->second.asInt();
}

}  // namespace

std::pair<std::int64_t, std::int64_t> pixelSizeFromImageProperties(const ValueMap& properties,
                                                                   const std::optional<std::filesystem::path>& imageURL) {
    const std::int64_t width = integerProperty(properties, keys::kPixelWidth).value_or(0);
    const std::int64_t height = integerProperty(properties, keys::kPixelHeight).value_or(0);
    XMPOrientation orientation = XMPOrientation::fromEXIF(integerProperty(properties, keys::kOrientation).value_or(1));
    if (imageURL) {
        // Without a sidecar orientation the file's own stays in force.
        if (const auto stored = XMPOrientationLookup::xmpOrientation(*imageURL)) orientation = *stored;
    }
    // A stored 6000 by 4000 under a quarter turn comes back as 4000 by 6000.
    if (orientation.swapsDimensions()) return {height, width};
    return {width, height};
}

}  // namespace vt
