// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/Serialization/XMPValueText.h"

#include "XMPTestSupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

namespace vt {
namespace {

// Escaping does not look for text that is already escaped: "&amp;" becomes "&amp;amp;", so it must
// run exactly once per value. Tabs and line breaks become character references because a parser
// would turn literal ones into spaces. Characters that XML 1.0 cannot hold, and bytes that are not
// UTF-8, each become U+FFFD, the bytes EF BF BD.
TEST(XMPValueTextTests, EscapingKeepsEveryValueInsideItsAttribute) {
    struct Case {
        // A std::string, since one case has a NUL in the middle; its explicit length of 9 counts
        // that NUL and the final bell byte.
        std::string text;
        // One literal is split before "bell" because the b would otherwise be read as a further
        // hex digit of the escape.
        std::string escaped;
    } cases[] = {
        {"/LUTs/Kodak & Fuji.cube", "/LUTs/Kodak &amp; Fuji.cube"},
        {"a<b>c", "a&lt;b&gt;c"},
        {"say \"cheese\"", "say &quot;cheese&quot;"},
        {"it's", "it's"},
        {"&amp;", "&amp;amp;"},
        {"line\nbreak\ttab\rreturn", "line&#xA;break&#x9;tab&#xD;return"},
        {std::string("nul\0bell\x07", 9), "nul\xEF\xBF\xBD" "bell\xEF\xBF\xBD"},
        {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
        {"not a character: \xEF\xBF\xBE", "not a character: \xEF\xBF\xBD"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xB7", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xB7"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(escapeAttributeValue(c.text), c.escaped) << c.text;
}

// The compact form drops the decimals of a whole value and otherwise writes two, so 12.4 gives
// 12.40. Rounding takes halves away from zero: 2.5 gives 3 and -2.5 gives -3. Negative zero loses
// its sign in the compact and rounded forms but keeps it in the fixed one.
TEST(XMPValueTextTests, NumberForms) {
    struct Case {
        double value;
        const char* compact;
        const char* rounded;
        const char* twoDecimals;
    } cases[] = {
        {0.5, "0.50", "1", "0.50"},
        {1.0, "1", "1", "1.00"},
        {-0.333, "-0.33", "0", "-0.33"},
        {-1.25, "-1.25", "-1", "-1.25"},
        {2.5, "2.50", "3", "2.50"},
        {-2.5, "-2.50", "-3", "-2.50"},
        {12.4, "12.40", "12", "12.40"},
        {-0.0, "0", "0", "-0.00"},
        {-2.0, "-2", "-2", "-2.00"},
        // Whole values past the int64 range keep their exact digits.
        {1e19, "10000000000000000000", "10000000000000000000", "10000000000000000000.00"},
        {-9223372036854775808.0, "-9223372036854775808", "-9223372036854775808", "-9223372036854775808.00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(numberText(c.value), c.compact) << c.value;
        EXPECT_EQ(roundedNumberText(c.value), c.rounded) << c.value;
        EXPECT_EQ(fixedNumberText(c.value, 2), c.twoDecimals) << c.value;
    }
    EXPECT_EQ(fixedNumberText(0.1, 6), "0.100000");
    EXPECT_EQ(fixedNumberText(-0.01, 3), "-0.010");
    EXPECT_EQ(integerText(-42), "-42");
    // This value has no positive counterpart in 64 bits, so negating it before printing would
    // overflow.
    EXPECT_EQ(integerText(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
    // The largest double has 309 digits before the point; the point and six decimals make 316, so
    // the text may not be cut to a small buffer.
    EXPECT_EQ(std::string(fixedNumberText(1.7976931348623157e308, 6).value()).size(), 316u);
}

TEST(XMPValueTextTests, ValuesThatAreNotFiniteHaveNoRoundedOrFixedText) {
    for (double value : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity()}) {
        EXPECT_FALSE(roundedNumberText(value)) << value;
        EXPECT_FALSE(fixedNumberText(value, 2)) << value;
    }
    // This form has no empty result. The parser treats "nan" as unreadable, so such a text does
    // not come back as a number.
    EXPECT_EQ(numberText(std::numeric_limits<double>::quiet_NaN()), "nan");
    EXPECT_EQ(numberText(-std::numeric_limits<double>::infinity()), "-inf");
}

TEST(XMPValueTextTests, DecimalPointWhateverTheLocale) {
    const char* previous = std::setlocale(LC_ALL, nullptr);
    std::string saved = previous ? previous : "C";
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "de_DE.utf8")) {
        GTEST_SKIP() << "no German locale installed";
    }
    EXPECT_EQ(numberText(0.5), "0.50");
    EXPECT_EQ(fixedNumberText(-1.25, 3), "-1.250");
    // Seven digits are enough to show a thousands separator leaking in from the locale.
    EXPECT_EQ(roundedNumberText(1234567.5), "1234568");
    std::setlocale(LC_ALL, saved.c_str());
}

// The three millisecond digits are written even when they are zero.
TEST(XMPValueTextTests, DatesInUTCWithMilliseconds) {
    EXPECT_EQ(dateText(test::utcDate(2024, 3, 5, 14, 7, 9, 250)), "2024-03-05T14:07:09.250Z");
    EXPECT_EQ(dateText(test::utcDate(1999, 12, 31, 23, 59, 59)), "1999-12-31T23:59:59.000Z");
}

}  // namespace
}  // namespace vt
