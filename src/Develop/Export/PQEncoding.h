// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace vt {

// Scene-linear Rec.709 RGB (1.0 = diffuse white) to 16-bit SMPTE ST 2084 codes in BT.2020
// primaries, diffuse white at 203 nits. Highlights above 850 nits roll off smoothly towards
// 1000 nits; negative values give code 0.
void pbLinearRec709ToPQ16(const float rgb[3], std::uint16_t out[3]);

// The PQ signal (0..1) of a luminance on the 10,000-nit scale (Y = nits / 10000).
double pbPQEncode(double y);

}  // namespace vt
