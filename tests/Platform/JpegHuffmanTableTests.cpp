// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Image/Detail/JpegHuffmanTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace vt::platform::detail {
namespace {

// Every symbol counted gets a code, no code is longer than 16 bits, and the codes leave the
// all-ones code of their longest length unused (a decoder reads it as padding).
void expectValidTable(const JpegHuffmanTable& table, const std::set<int>& counted) {
    double kraft = 0;
    int codes = 0;
    for (int length = 1; length <= 16; ++length) {
        codes += table.bits[std::size_t(length)];
        kraft += table.bits[std::size_t(length)] / double(1 << length);
    }
    EXPECT_LT(kraft, 1.0);
    ASSERT_EQ(codes, int(counted.size()));
    const std::set<int> coded(table.values.begin(), table.values.begin() + codes);
    EXPECT_EQ(coded, counted);
}

TEST(JpegHuffmanTable, FrequentSymbolsGetShortCodesWithinSixteenBits) {
    // Counts that grow like Fibonacci numbers make a tree 40 levels deep: the table must still
    // fit 16 bits, and the most frequent symbol keeps the shortest code.
    JpegSymbolCounts fibonacci{};
    long a = 1, b = 1;
    std::set<int> counted;
    for (int symbol = 0; symbol < 40; ++symbol) {
        fibonacci[std::size_t(symbol * 5)] = a;
        counted.insert(symbol * 5);
        b = std::exchange(a, a + b);
    }
    const JpegHuffmanTable deep = optimalJpegHuffmanTable(fibonacci);
    expectValidTable(deep, counted);
    EXPECT_EQ(deep.values[0], 39 * 5);

    // One symbol alone still gets a code, one bit long.
    JpegSymbolCounts single{};
    single[7] = 100;
    const JpegHuffmanTable one = optimalJpegHuffmanTable(single);
    expectValidTable(one, {7});
    EXPECT_EQ(one.bits[1], 1);
}

}  // namespace
}  // namespace vt::platform::detail
