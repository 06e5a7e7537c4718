// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Foundation/ByteCountFormatter.h"

#include <gtest/gtest.h>

#include <clocale>

namespace vt {
namespace {

// Units step by 1000, not 1024: 5'242'880 bytes read 5.2 MB. KB shows no decimals, MB up to one
// and GB up to two, with trailing zeros dropped. Rounding can carry into the next unit: 999'999
// would be 1000 KB, so it becomes 1 MB.
TEST(ByteCountFormatterTests, FileStyleSizes) {
    const struct { std::int64_t bytes; const char* text; } cases[] = {
        {0, "Zero KB"},           {1, "1 byte"},          {999, "999 bytes"},     {1000, "1 KB"},
        {1499, "1 KB"},           {1500, "2 KB"},         {999'499, "999 KB"},    {999'999, "1 MB"},
        {1'500'000, "1.5 MB"},    {12'340'000, "12.3 MB"}, {2'000'000'000, "2 GB"},
        {2'345'678'901, "2.35 GB"}, {3'000'000'000'000, "3 TB"}, {5'242'880, "5.2 MB"},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::fileStyleByteCount(c.bytes), c.text) << c.bytes;
}

TEST(ByteCountFormatterTests, APointWhateverTheLocale) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the string it returned.
    const std::string saved = previous ? previous : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "no German locale installed";
    EXPECT_EQ(platform::fileStyleByteCount(1'500'000), "1.5 MB");
    std::setlocale(LC_NUMERIC, saved.c_str());
}

}  // namespace
}  // namespace vt
