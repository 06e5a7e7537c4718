// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// `.cube` texts for the LUT tests, written in the tests themselves.

#include "Develop/Core/CPUTexture.h"
#include "Develop/Core/HalfFloat.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <functional>
#include <string>

namespace vt::test {

using LatticeColour = std::function<std::array<float, 3>(int r, int g, int b)>;

// A colour per node that tells every index apart: a transposed layout cannot pass for it.
inline std::array<float, 3> distinctNode(int r, int g, int b, int size) {
    const float step = 1.0f / static_cast<float>(size - 1);
    return {r * step, g * step * 0.5f, b * step * 0.25f + 0.125f};
}

inline std::string cubeNumber(float v) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, result.ptr);
}

// A table of N³ rows in file order (red fastest), with the given header and line end.
inline std::string cubeText(int size, const LatticeColour& colour, const std::string& header = "",
                            const std::string& eol = "\n") {
    std::string text = header + "LUT_3D_SIZE " + std::to_string(size) + eol;
    for (int b = 0; b < size; ++b)
        for (int g = 0; g < size; ++g)
            for (int r = 0; r < size; ++r) {
                const auto c = colour(r, g, b);
                text += cubeNumber(c[0]) + " " + cubeNumber(c[1]) + " " + cubeNumber(c[2]) + eol;
            }
    return text;
}

inline std::string distinctCube(int size, const std::string& header = "", const std::string& eol = "\n") {
    return cubeText(size, [size](int r, int g, int b) { return distinctNode(r, g, b, size); }, header, eol);
}

// Node (r, g, b) of an atlas as floats.
inline std::array<float, 3> atlasNode(const CPUTexture& atlas, int size, int r, int g, int b) {
    const std::size_t i = (static_cast<std::size_t>(g) * atlas.width() + b * size + r) * 4;
    const std::uint16_t* p = atlas.pixels<std::uint16_t>() + i;
    return {halfToFloat(p[0]), halfToFloat(p[1]), halfToFloat(p[2])};
}

}  // namespace vt::test
