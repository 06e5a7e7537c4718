// SPDX-License-Identifier: GPL-3.0-or-later
// Property text to field value, through the parser, for every value kind.
#include "Metadata/Parsing/XMPParser.h"
#include "Metadata/Text/CLocaleNumbers.h"
#include "XMPTestSupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <limits>

namespace vt {
namespace {

using test::describedPacket;

// The Camera Raw settings parsed from one attribute (the value as written in the attribute).
CameraRawSettings settingsWithAttribute(const std::string& name, const std::string& value) {
    XMPParser parser;
    // The value goes between double quotes as it stands, so a case holding a quote, an ampersand
    // or a less-than sign has to bring its own XML escaping.
    auto result = parser.parse(describedPacket(name + "=\"" + value + "\""));
    // Fatal assertions need a void function, so a failed parse is only recorded here and the next
    // line hands back empty settings, which keeps the caller from dereferencing nothing. The check
    // also requires a settings block when the value itself is unreadable: "abc" must leave one
    // field empty, not lose the block.
    EXPECT_TRUE(result && result->cameraRawSettings) << name << "=" << value;
    return result && result->cameraRawSettings ? *result->cameraRawSettings : CameraRawSettings{};
}

// The number must fill the whole text, so a space on either side makes it unreadable. Hexadecimal
// forms count: 0x1p-1 is 1 times 2 to the power -1, or 0.5. The two ends of the range differ:
// 1e-400 is too small for a double and reads as 0, while 1e400 is too large and leaves the field
// empty.
TEST(XMPValueConversionsTests, DecimalNumbers) {
    struct Case {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"+0.50", 0.5},   {"-.25", -0.25},   {"5.", 5.0},         {"1e2", 100.0},      {"1E-2", 0.01},
        {"0x1p-1", 0.5},  {"-0X10", -16.0},  {"1e-400", 0.0},     {" 0.5", std::nullopt},
        {"0.5 ", std::nullopt},             {"", std::nullopt},  {"1,5", std::nullopt}, {"+-1", std::nullopt},
        {"--1", std::nullopt}, {"0x", std::nullopt}, {"1e", std::nullopt}, {"abc", std::nullopt},
        // Not-a-number, infinities and overflows would poison every render: unreadable.
        {"nan", std::nullopt}, {"inf", std::nullopt}, {"-Infinity", std::nullopt}, {"1e400", std::nullopt},
    };
    for (const auto& c : cases) {
        auto s = settingsWithAttribute("crs:Exposure2012", c.text);
        EXPECT_EQ(s.exposure2012, c.value) << '"' << c.text << '"';
    }
}

// Both ends of the 64-bit range are readable, and one past the maximum is refused, not clamped. A
// fraction or an exponent makes the text unreadable even when the value is whole, as in 5500.0 and
// 1e3.
TEST(XMPValueConversionsTests, Integers) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> value;
    } cases[] = {
        {"+15", 15},
        {"-0", 0},
        {"0042", 42},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        {"9223372036854775808", std::nullopt},
        {"5500.0", std::nullopt},
        {"5500.5", std::nullopt},
        {" 15", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-5", std::nullopt},
        {"1e3", std::nullopt},
        {"", std::nullopt},
        {"\xEF\xBC\x91", std::nullopt},  // a full-width digit one
    };
    for (const auto& c : cases) {
        auto s = settingsWithAttribute("crs:Temperature", c.text);
        EXPECT_EQ(s.temperature, c.value) << '"' << c.text << '"';
    }
}

// A boolean has no unreadable state: text other than the accepted spellings of true, or exactly 1,
// gives false. Nothing is trimmed or read as a number, so " true" and "01" are false.
TEST(XMPValueConversionsTests, Booleans) {
    struct Case {
        const char* text;
        bool value;
    } cases[] = {{"True", true},  {"TRUE", true},  {"true", true},   {"1", true},     {"yes", false},
                 {"0", false},    {"", false},     {"False", false}, {" true", false}, {"01", false}};
    for (const auto& c : cases) {
        auto s = settingsWithAttribute("crs:HasSettings", c.text);
        EXPECT_EQ(s.hasSettings, c.value) << '"' << c.text << '"';
        // The optional booleans are present after any value.
        auto d = settingsWithAttribute("crs:PBDenoise", c.text);
        // Comparing with a filled optional means that an absent field fails here even where false
        // is expected.
        EXPECT_EQ(d.denoise, std::optional<bool>(c.value)) << '"' << c.text << '"';
    }
}

// The separator is a comma followed by a space, so "0,0,255,255" is a single item and gives no
// points. Items pair up by position before they are judged: "0, 0, x, 1, 255, 255" loses the pair
// (x, 1) and keeps the other two, with no shift of the later numbers. A leftover item without a
// partner is dropped. When no pair survives, the result is empty, not a list of length zero.
TEST(XMPValueConversionsTests, PointLists) {
    using P = ToneCurvePoint;
    struct Case {
        const char* text;
        std::optional<std::vector<P>> points;
    } cases[] = {
        {"0, 0, 255, 255", std::vector<P>{{0, 0}, {255, 255}}},
        {"0, 0, 255, 255, 7", std::vector<P>{{0, 0}, {255, 255}}},
        {"0, 0, 128", std::vector<P>{{0, 0}}},
        {"0, 0, x, 1, 255, 255", std::vector<P>{{0, 0}, {255, 255}}},
        {"0, nan, 64, 70", std::vector<P>{{64, 70}}},
        {"0,0,255,255", std::nullopt},
        {"12", std::nullopt},
        {"a, b", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(XMPParser::parseToneCurve(c.text), c.points) << c.text;
        // The same text through a whole packet must agree with the direct call, so the attribute
        // route may not add rules of its own.
        auto s = settingsWithAttribute("crs:ToneCurve", c.text);
        EXPECT_EQ(s.toneCurve, c.points) << c.text;
    }
}

// Here a bare comma separates, unlike in point lists. Empty items keep their place, and an empty
// text gives one empty item. The tab and line break are written as character references because an
// XML parser turns literal ones in an attribute into spaces, which would hide what the trimming
// does.
TEST(XMPValueConversionsTests, Lists) {
    using L = std::vector<std::string>;
    struct Case {
        const char* attribute;
        L items;
    } cases[] = {
        {"sky, sea ,,sun", {"sky", "sea", "", "sun"}},
        {"a, b,,c", {"a", "b", "", "c"}},
        {"", {""}},
        {"one", {"one"}},
        {"&#9;x&#9;,\xC2\xA0y", {"x", "y"}},  // tabs and no-break spaces are trimmed
        {"a,&#10;b", {"a", "\nb"}},            // line breaks are not
    };
    for (const auto& c : cases) {
        XMPParser parser;
        auto result = parser.parse(describedPacket(std::string("dc:subject=\"") + c.attribute + "\""));
        ASSERT_TRUE(result && result->dublinCore);
        EXPECT_EQ(result->dublinCore->subject, c.items) << c.attribute;
    }
}

// Trimming applies to dates, though not to numbers. Fraction digits are decimal places, not a
// count of milliseconds: .5 is 500 ms and .53 is 530 ms. Dashes go with a T before the time and
// colons with a space; the mixed forms are refused.
TEST(XMPValueConversionsTests, DateForms) {
    // The zone must be fixed before parsing, or the cases without a designator would depend on the
    // machine. It is one hour ahead of UTC in winter and two in summer, so 2024-07-01 at local
    // midnight is 22:00 UTC on 30 June, and 2024:03:01 is 23:00 on 29 February.
    test::ScopedTimeZone zone(test::centralEuropeanTime);
    using test::utcDate;
    struct Case {
        const char* text;
        std::optional<Date> date;
    } cases[] = {
        {"2024-03-01T10:20:30.500+01:00", utcDate(2024, 3, 1, 9, 20, 30, 500)},
        {"2024-03-01T10:20:30.5Z", utcDate(2024, 3, 1, 10, 20, 30, 500)},
        {"2024-03-01T10:20:30Z", utcDate(2024, 3, 1, 10, 20, 30)},
        {"2023-11-05T17:45:12-05:00", utcDate(2023, 11, 5, 22, 45, 12)},
        {" \n2024-03-01T10:20:30Z\t", utcDate(2024, 3, 1, 10, 20, 30)},
        // Without a zone designator: local time.
        {"2024-03-01T10:20:30.25", utcDate(2024, 3, 1, 9, 20, 30, 250)},
        {"2018-10-27T13:27:23.53", utcDate(2018, 10, 27, 11, 27, 23, 530)},
        {"2024-07-01T10:20:30", utcDate(2024, 7, 1, 8, 20, 30)},
        {"2024-03-01T10:20", utcDate(2024, 3, 1, 9, 20)},
        {"2024-07-01", utcDate(2024, 6, 30, 22)},
        {"2024:03:01 10:20:30", utcDate(2024, 3, 1, 9, 20, 30)},
        {"2024:03:01", utcDate(2024, 2, 29, 23)},
        // Nothing reads these.
        {"", std::nullopt},
        {"yesterday", std::nullopt},
        {"2024-02-30", std::nullopt},
        {"2024-13-01T00:00:00Z", std::nullopt},
        {"2024-03-01T24:00:00Z", std::nullopt},
        {"2024-03-01T10:20:30+01", std::nullopt},
        {"2024-03-01T10:20:30.Z", std::nullopt},
        {"2024-03-01 10:20:30", std::nullopt},
        {"2024:03:01T10:20:30", std::nullopt},
        {"24-03-01", std::nullopt},
        {"1500-01-01T00:00:00Z", std::nullopt},  // outside the range a date holds
    };
    for (const auto& c : cases) EXPECT_EQ(XMPParser::parseDate(c.text), c.date) << '"' << c.text << '"';
}

TEST(XMPValueConversionsTests, NumbersIgnoreTheProcessLocale) {
    // Only machines with a comma-decimal locale installed can show a locale leak.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // The returned pointer may be overwritten by the next setlocale call, so the name is copied
    // before the loop.
    std::string saved = previous ? previous : "C";
    bool switched = false;
    for (const char* name : {"de_DE.UTF-8", "it_IT.UTF-8", "fr_FR.UTF-8"}) {
        // A locale that is not installed gives null and leaves the current one in place, so the
        // loop can try the next name and the skip below has nothing to restore.
        if (std::setlocale(LC_ALL, name)) {
            switched = true;
            break;
        }
    }
    if (!switched) GTEST_SKIP() << "no comma-decimal locale installed";
    EXPECT_EQ(parseCDouble("0.5"), 0.5);
    // Under a comma-decimal locale a leaking parser would accept this text and stop at the point
    // in the one above.
    EXPECT_FALSE(parseCDouble("0,5"));
    EXPECT_EQ(parseCDouble("1e-400"), 0.0);  // the strtod fallback path
    // The locale belongs to the whole process and would carry over into later tests. The checks
    // above are non-fatal, so this line is reached when one of them fails.
    std::setlocale(LC_ALL, saved.c_str());
}

}  // namespace
}  // namespace vt
