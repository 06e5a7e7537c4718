// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace vt {

// The sizes of one RGBA float frame (four 32-bit floats per pixel, rows without padding),
// computed in size_t with every multiplication checked. Nothing when a side is not
// positive, when a product overflows, or when the row bytes do not fit the 32-bit integer
// that "OfxImagePropRowBytes" carries.
struct OFXFrameSize {
    std::size_t pixelCount = 0;
    std::size_t floatCount = 0;
    std::size_t byteCount = 0;
    std::int32_t rowBytes = 0;

    static std::optional<OFXFrameSize> of(std::int32_t width, std::int32_t height);
};

}  // namespace vt
