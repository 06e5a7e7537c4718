// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Text/BitLetters.h"

#include <cstdint>

namespace vt::platform {

// Shifts bytes into a bit buffer and takes letters from its upper end; bits already written drift
// upwards, where the mask drops them.
std::string bitLetters(std::string_view bytes, std::string_view alphabet, int bitsPerLetter) {
    const std::uint32_t mask = (1u << bitsPerLetter) - 1;
    std::string out;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (unsigned char b : bytes) {
        buffer = (buffer << 8) | b;
        bits += 8;
        while (bits >= bitsPerLetter) {
            bits -= bitsPerLetter;
            out += alphabet[(buffer >> bits) & mask];
        }
    }
    // At 6 bits per letter, a single byte leaves 2 bits, shifted left by 4.
    if (bits > 0) out += alphabet[(buffer << (bitsPerLetter - bits)) & mask];
    return out;
}

}  // namespace vt::platform
