// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/Core/PixelConversions.h"

#include "Develop/Core/HalfFloat.h"

#include <cstddef>

namespace vt {

void pbHalfRGBAToFloatRGBAFlipped(const std::uint16_t* halfPixels, int width, int height,
                                  float* floatFrame) {
    if (!halfPixels || !floatFrame || width <= 0 || height <= 0) return;
    const std::size_t rowValues = static_cast<std::size_t>(width) * 4;
    for (int i = 0; i < height; ++i) {
        const std::uint16_t* src = halfPixels + static_cast<std::size_t>(i) * rowValues;
        float* dst = floatFrame + static_cast<std::size_t>(height - 1 - i) * rowValues;
        for (std::size_t v = 0; v < rowValues; ++v) dst[v] = halfToFloat(src[v]);
    }
}

void pbFloatRGBAToHalfRGBAFlipped(const float* floatFrame, int width, int height,
                                  std::uint16_t* halfPixels) {
    if (!floatFrame || !halfPixels || width <= 0 || height <= 0) return;
    const std::size_t rowValues = static_cast<std::size_t>(width) * 4;
    constexpr std::uint16_t kHalfOne = 0x3C00;
    for (int i = 0; i < height; ++i) {
        const float* src = floatFrame + static_cast<std::size_t>(height - 1 - i) * rowValues;
        std::uint16_t* dst = halfPixels + static_cast<std::size_t>(i) * rowValues;
        for (std::size_t v = 0; v < rowValues; ++v) dst[v] = floatToHalfNearestEven(src[v]);
        for (std::size_t v = 3; v < rowValues; v += 4) dst[v] = kHalfOne;
    }
}

}  // namespace vt
