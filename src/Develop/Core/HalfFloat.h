// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <cstring>

namespace vt {

// Exact IEEE 754 widening of a half float, subnormals, infinities and NaNs included.
inline float halfToFloat(std::uint16_t half) {
    const std::uint32_t sign = static_cast<std::uint32_t>(half & 0x8000u) << 16;
    const std::uint32_t exponent = (half >> 10) & 0x1Fu;
    std::uint32_t mantissa = half & 0x3FFu;
    std::uint32_t bits;
    if (exponent == 0x1Fu) {
        bits = sign | 0x7F800000u | (mantissa << 13);
    } else if (exponent != 0) {
        bits = sign | ((exponent + 112u) << 23) | (mantissa << 13);
    } else if (mantissa == 0) {
        bits = sign;
    } else {
        // Subnormal half: normalise into a float.
        std::uint32_t e = 113;
        while ((mantissa & 0x400u) == 0) {
            mantissa <<= 1;
            --e;
        }
        bits = sign | (e << 23) | ((mantissa & 0x3FFu) << 13);
    }
    float out;
    std::memcpy(&out, &bits, sizeof out);
    return out;
}

// The conversion every baked table, LUT atlas and mask of the develop core goes through:
// negatives, zero and NaN become +0, values are capped at 65504, and the mantissa is
// rounded half up (not to even).
std::uint16_t pbFloatToHalf(float value);

// The IEEE conversion (round to nearest even, sign, infinities and NaN kept) that pixel
// conversions and render targets use when they store half floats.
inline std::uint16_t floatToHalfNearestEven(float value) {
    std::uint32_t f;
    std::memcpy(&f, &value, sizeof f);
    const std::uint32_t sign = f & 0x80000000u;
    f ^= sign;
    std::uint16_t out;
    if (f >= 0x47800000u) {  // 65536 and above, infinity and NaN (NaN stays NaN)
        out = f > 0x7F800000u ? 0x7E00u : 0x7C00u;
    } else if (f < 0x38800000u) {  // below the smallest normal half: let the FPU round
        float magic;
        const std::uint32_t magicBits = 0x3F000000u;  // 0.5: puts 2^-24 at the last mantissa bit
        std::memcpy(&magic, &magicBits, sizeof magic);
        float v;
        std::memcpy(&v, &f, sizeof v);
        v += magic;
        std::uint32_t vb;
        std::memcpy(&vb, &v, sizeof vb);
        out = static_cast<std::uint16_t>(vb - magicBits);
    } else {
        const std::uint32_t mantissaOdd = (f >> 13) & 1u;
        f += 0xC8000FFFu;  // rebias the exponent (-112 << 23) and add the rounding bias
        f += mantissaOdd;  // 65520..65535 carry into infinity here
        out = static_cast<std::uint16_t>(f >> 13);
    }
    return static_cast<std::uint16_t>(out | (sign >> 16));
}

}  // namespace vt
