// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Develop/Core/CPUTexture.h"

#include <cstdint>

namespace vt {

// Lays a 3D table out as the atlas the develop effect samples: N slices of N × N side by side,
// N·N wide and N high, RGBA halves, A = 1. Lattice node (r, g, b) is the pixel at
// (b·N + r, g). `rgbHalves` holds N³ nodes of three halves in table order, red fastest, then
// green, then blue. Null when N is outside 1..4096 or memory runs out.
TextureRef makeLUTAtlas(const std::uint16_t* rgbHalves, int size);

}  // namespace vt
