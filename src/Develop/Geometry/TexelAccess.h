// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Develop/Core/CPUTexture.h"
#include "Develop/Core/HalfFloat.h"

#include <array>
#include <cmath>
#include <cstddef>

namespace vt::geometry {

// One RGBA texel of any format as floats (8-bit values divided by 255, halves widened).
inline std::array<float, 4> readTexel(const CPUTexture& image, int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * image.width() + x) * 4;
    switch (image.format()) {
    case PixelFormat::rgba16f: {
        const std::uint16_t* p = image.pixels<std::uint16_t>() + i;
        return {halfToFloat(p[0]), halfToFloat(p[1]), halfToFloat(p[2]), halfToFloat(p[3])};
    }
    case PixelFormat::rgba32f: {
        const float* p = image.pixels<float>() + i;
        return {p[0], p[1], p[2], p[3]};
    }
    case PixelFormat::rgba8: break;
    }
    const std::uint8_t* p = image.pixels<std::uint8_t>() + i;
    return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
}

// Stores a float pixel into an RGBA half surface, rounding to nearest even as render
// targets do.
inline void writeHalfTexel(CPUTexture& surface, int x, int y, const std::array<float, 4>& v) {
    std::uint16_t* p = surface.pixels<std::uint16_t>() + (static_cast<std::size_t>(y) * surface.width() + x) * 4;
    for (int c = 0; c < 4; ++c) p[c] = floatToHalfNearestEven(v[c]);
}

// Rounds halves away from zero, as std::lround does, without its long conversion limits.
inline double roundHalfAway(double v) { return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5); }

}  // namespace vt::geometry
