// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>

namespace vt::platform::detail {

// How often each of the 256 symbols of one Huffman table occurs.
using JpegSymbolCounts = std::array<long, 256>;

// A Huffman table as a JPEG file stores it: how many codes have each length (1…16 bits,
// bits[0] unused) and the symbols in the order of their codes.
struct JpegHuffmanTable {
    std::array<std::uint8_t, 17> bits{};
    std::array<std::uint8_t, 256> values{};
};

// The shortest coding of symbols that occur `counts` times, by the method of the JPEG
// standard (Annex K.2): no code is longer than 16 bits, none is all 1 bits, and every symbol
// counted gets a code.
JpegHuffmanTable optimalJpegHuffmanTable(const JpegSymbolCounts& counts);

}  // namespace vt::platform::detail
