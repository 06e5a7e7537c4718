// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Develop/Core/AdjustValues.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vt {

// The vectorscope density image: kVectorscopeSide × kVectorscopeSide RGBA bytes, rows top to
// bottom, not premultiplied. Column c and row r stand for the Rec.709 chroma point
// u = (c − 127.5) / 127.5 (blue difference, right) and v = (127.5 − r) / 127.5 (red
// difference, up). Alpha is the log-scaled density, RGB the normalised mean colour of the
// cell; empty cells are all zero.
inline constexpr int kVectorscopeSide = 256;
inline constexpr std::size_t kVectorscopeBytes = std::size_t(kVectorscopeSide) * kVectorscopeSide * 4;

// Builds the density image from 8-bit RGBA pixels. False, with `out` still sized to the
// image and all zero, for no pixels, a size below 1 or rows shorter than 4 × width bytes.
bool pbBuildVectorscopeImage(const std::uint8_t* rgba, int width, int height, std::size_t bytesPerRow,
                             std::vector<std::uint8_t>& out);

// Develops the scope proxy on the CPU and builds its density image. False with an empty
// `out` when the develop fails.
bool pbDevelopVectorscope(const TextureRef& proxy, const PBAdjustValues& values, bool preserveHighlights,
                          std::vector<std::uint8_t>& out);

}  // namespace vt
