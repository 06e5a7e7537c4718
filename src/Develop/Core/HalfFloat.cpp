// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/Core/HalfFloat.h"

namespace vt {

std::uint16_t pbFloatToHalf(float value) {
    if (!(value > 0.0f)) return 0;
    if (value > 65504.0f) value = 65504.0f;
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const int exponent = static_cast<int>((bits >> 23) & 0xFFu) - 127;
    const std::uint32_t mantissa = bits & 0x7FFFFFu;
    if (exponent >= -14) {
        std::uint32_t half = (static_cast<std::uint32_t>(exponent + 15) << 10) | (mantissa >> 13);
        half += (mantissa >> 12) & 1u;  // the highest dropped bit; a carry moves into the exponent
        return static_cast<std::uint16_t>(half);
    }
    if (exponent < -25) return 0;
    // Subnormal half: the value in units of 2^-24, rounded half up.
    const std::uint32_t full = mantissa | 0x800000u;
    const int shift = -exponent - 1;  // 14..24
    std::uint32_t half = full >> shift;
    half += (full >> (shift - 1)) & 1u;
    return static_cast<std::uint16_t>(half);
}

}  // namespace vt
