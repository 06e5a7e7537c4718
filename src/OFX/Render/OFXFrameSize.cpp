// SPDX-License-Identifier: GPL-3.0-or-later
#include "OFX/Render/OFXFrameSize.h"

#include <limits>

namespace vt {

// Turns a width and height into the sizes of a float frame, testing the signs first so that no
// negative side becomes a huge size_t. For 1920 by 1080 it gives 30720 row bytes, 2073600 pixels,
// 8294400 floats and 33177600 bytes.
std::optional<OFXFrameSize> OFXFrameSize::of(std::int32_t width, std::int32_t height) {
    if (width <= 0 || height <= 0) return std::nullopt;
    constexpr std::size_t kBytesPerPixel = 4 * sizeof(float);
    OFXFrameSize size;
    std::size_t rowBytes = 0;
    // The widest row that passes is 134217727 pixels, or 2147483632 bytes.
    if (__builtin_mul_overflow(static_cast<std::size_t>(width), kBytesPerPixel, &rowBytes) ||
        rowBytes > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        return std::nullopt;
    if (__builtin_mul_overflow(static_cast<std::size_t>(width), static_cast<std::size_t>(height), &size.pixelCount) ||
        __builtin_mul_overflow(size.pixelCount, std::size_t{4}, &size.floatCount) ||
        __builtin_mul_overflow(size.pixelCount, kBytesPerPixel, &size.byteCount))
        return std::nullopt;
    size.rowBytes = static_cast<std::int32_t>(rowBytes);
    return size;
}

}  // namespace vt
