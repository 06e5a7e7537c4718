// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Image/Detail/JpegHuffmanTable.h"

#include <algorithm>

namespace vt::platform::detail {

namespace {

constexpr int kSymbols = 257;  // the 256 symbols and one reserved, so that no code is all 1 bits
constexpr int kMaxTreeDepth = 32;

// The symbol of least nonzero count other than `skip`; of equal counts the highest symbol,
// so that the reserved one gets the longest code. -1 when there is none.
int leastFrequent(const std::array<long, kSymbols>& freq, int skip) {
    int best = -1;
    for (int i = 0; i < kSymbols; ++i) {
        if (i != skip && freq[i] > 0 && (best < 0 || freq[i] <= freq[best])) best = i;
    }
    return best;
}

// The length of each symbol's code in a Huffman tree of `freq`.
std::array<int, kSymbols> codeSizes(std::array<long, kSymbols> freq) {
    // Merge the two least frequent trees until one is left; every merge lengthens the codes
    // of both trees' symbols by one bit.
    std::array<int, kSymbols> codeSize{};
    std::array<int, kSymbols> next{};
    next.fill(-1);
    for (;;) {
        int a = leastFrequent(freq, -1);
        int b = leastFrequent(freq, a);
        if (b < 0) break;
        freq[a] += freq[b];
        freq[b] = 0;
        ++codeSize[a];
        while (next[a] >= 0) ++codeSize[a = next[a]];
        next[a] = b;
        ++codeSize[b];
        while (next[b] >= 0) ++codeSize[b = next[b]];
    }
    return codeSize;
}

}  // namespace

JpegHuffmanTable optimalJpegHuffmanTable(const JpegSymbolCounts& counts) {
    std::array<long, kSymbols> freq{};
    for (int i = 0; i < 256; ++i) freq[i] = counts[i];
    freq[256] = 1;
    std::array<int, kSymbols> codeSize = codeSizes(freq);
    // A tree deeper than 32 needs counts that grow like Fibonacci numbers: evening them out
    // costs next to nothing in size.
    while (*std::max_element(codeSize.begin(), codeSize.end()) > kMaxTreeDepth) {
        for (long& f : freq) f = f > 0 ? std::max(1L, f / 2) : 0;
        codeSize = codeSizes(freq);
    }

    std::array<int, kMaxTreeDepth + 1> bits{};
    for (int i = 0; i < kSymbols; ++i) {
        if (codeSize[i] > 0) ++bits[codeSize[i]];
    }
    // Codes longer than 16 bits: move a pair of them up, taking a shorter code's place.
    for (int i = kMaxTreeDepth; i > 16; --i) {
        while (bits[i] > 0) {
            int j = i - 2;
            while (bits[j] == 0) --j;
            bits[i] -= 2;
            ++bits[i - 1];
            bits[j + 1] += 2;
            --bits[j];
        }
    }
    // The reserved symbol holds the longest code: give it up.
    int longest = 16;
    while (longest > 0 && bits[longest] == 0) --longest;
    if (longest > 0) --bits[longest];

    JpegHuffmanTable table;
    for (int i = 1; i <= 16; ++i) table.bits[i] = std::uint8_t(bits[i]);
    int n = 0;
    for (int length = 1; length <= kMaxTreeDepth; ++length) {
        for (int symbol = 0; symbol < 256; ++symbol) {
            if (codeSize[symbol] == length) table.values[n++] = std::uint8_t(symbol);
        }
    }
    return table;
}

}  // namespace vt::platform::detail
