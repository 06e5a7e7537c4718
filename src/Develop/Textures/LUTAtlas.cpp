// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/Textures/LUTAtlas.h"

#include "Develop/Core/HalfFloat.h"

#include <cstddef>

namespace vt {

// Rearranges a 3D colour table into a flat half-float image in one pass. The loops run blue,
// green, red, so the source is read straight through while the write position jumps to a new row
// piece for each green step.
TextureRef makeLUTAtlas(const std::uint16_t* rgbHalves, int size) {
    if (!rgbHalves || size < 1 || size > 4096) return nullptr;
    auto atlas = CPUTexture::make(size * size, size, PixelFormat::rgba16f);
    if (!atlas) return nullptr;
    const std::size_t n = static_cast<std::size_t>(size);
    const std::size_t atlasWidth = n * n;
    const std::uint16_t one = pbFloatToHalf(1.0f);
    std::uint16_t* pixels = atlas->pixels<std::uint16_t>();
    const std::uint16_t* node = rgbHalves;
    for (std::size_t b = 0; b < n; ++b) {
        for (std::size_t g = 0; g < n; ++g) {
            // For N = 33, g = 2 and b = 1 the piece starts at pixel 2 × 1089 + 33 = 2211.
            std::uint16_t* out = pixels + (g * atlasWidth + b * n) * 4;
            for (std::size_t r = 0; r < n; ++r, node += 3, out += 4) {
                out[0] = node[0];
                out[1] = node[1];
                out[2] = node[2];
                out[3] = one;
            }
        }
    }
    return atlas;
}

}  // namespace vt
