// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Foundation/JSON.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vt;
using namespace vt::platform;

namespace {

// Checks JSON writing, JSON parsing and Base64 against literal texts. Writing is driven by a table
// that holds a pretty and a compact form for each value, and a separate test feeds written text
// back to the parser. Parsing is tested both for the value and for the type it yields, then for
// the errors that malformed text gives. In the table loops a failed comparison prints the row's
// name or text, so a new row needs one that can be told apart.
struct WriteCase {
    const char* name;
    Value value;
    std::string pretty;
    std::string compact;
};

// The two parts are added as one offset from the epoch: 1714554184 s and 5 ms make 09:03:04.005 on
// 2024-05-01, which shows that the milliseconds are padded to three digits.
Date dateAt(std::int64_t seconds, std::int64_t millis) {
    return Date{std::chrono::seconds{seconds} + std::chrono::milliseconds{millis}};
}

}  // namespace

TEST(JSONTests, WritesExactText) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Raw strings don't process escapes, so the expected 0x7F byte, which is written unescaped,
    // sits in an ordinary literal joined to the raw one. "a\xff" and "b" are split because b is a
    // hex digit and would otherwise extend the escape.
    const std::vector<WriteCase> cases = {
        {"null", Value(), "null", "null"},
        {"bool", Value(true), "true", "true"},
        {"negative integer", Value(-42), "-42", "-42"},
        {"int64 max", Value(INT64_MAX), "9223372036854775807", "9223372036854775807"},
        {"integral double", Value(1.0), "1", "1"},
        {"negative zero", Value(-0.0), "-0", "-0"},
        {"2^53 as double", Value(9007199254740992.0), "9007199254740992", "9007199254740992"},
        {"beyond 2^53", Value(18014398509481984.0), "18014398509481984", "18014398509481984"},
        {"exponent when shorter", Value(1e20), "1e+20", "1e+20"},
        {"shortest fraction", Value(0.1), "0.1", "0.1"},
        {"long fraction", Value(1.0 / 3.0), "0.3333333333333333", "0.3333333333333333"},
        {"large exponent", Value(1e300), "1e+300", "1e+300"},
        {"NaN", Value(nan), "null", "null"},
        {"infinity", Value(-inf), "null", "null"},
        {"escapes", Value(std::string("q\"b\\s/n\nt\tr\rb\bf\f\x01\x1f\x7f")),
         R"("q\"b\\s/n\nt\tr\rb\bf\f\u0001\u001f)" "\x7f\"",
         R"("q\"b\\s/n\nt\tr\rb\bf\f\u0001\u001f)" "\x7f\""},
        {"utf-8 as is", Value("Zoë 📷"), "\"Zoë 📷\"", "\"Zoë 📷\""},
        {"invalid utf-8 replaced", Value(std::string("a\xff" "b\xc3")), "\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\"",
         "\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\""},
        {"bytes as base64", Value(Bytes{0x00, 0x01, 0xFE, 0xFF}), "\"AAH+/w==\"", "\"AAH+/w==\""},
        {"date", Value(dateAt(1714554184, 5)), "\"2024-05-01T09:03:04.005Z\"", "\"2024-05-01T09:03:04.005Z\""},
        {"empty array", Value(ValueArray{}), "[]", "[]"},
        {"empty map", Value(ValueMap{}), "{}", "{}"},
        {"array", Value(ValueArray{1, "a", nullptr}), "[\n  1,\n  \"a\",\n  null\n]", "[1,\"a\",null]"},
        {"keys in byte order", Value(ValueMap{{"b", 1}, {"a", 2}, {"B", 3}, {"", 4}}),
         "{\n  \"\" : 4,\n  \"B\" : 3,\n  \"a\" : 2,\n  \"b\" : 1\n}", R"({"":4,"B":3,"a":2,"b":1})"},
        {"nested", Value(ValueMap{{"list", ValueArray{ValueMap{{"k", false}}, ValueArray{}}}, {"m", ValueMap{}}}),
         "{\n  \"list\" : [\n    {\n      \"k\" : false\n    },\n    []\n  ],\n  \"m\" : {}\n}",
         R"({"list":[{"k":false},[]],"m":{}})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toJSON(c.value), c.pretty) << c.name;
        EXPECT_EQ(toJSON(c.value, {.pretty = false}), c.compact) << c.name;
    }
}

TEST(JSONTests, EscapesSlashesOnlyWhenAsked) {
    const Value value(ValueMap{{"a/b", "c/d"}});
    EXPECT_EQ(toJSON(value, {.pretty = false}), R"({"a/b":"c/d"})");
    // The option reaches keys as well as values.
    EXPECT_EQ(toJSON(value, {.pretty = false, .escapeSlashes = true}), R"({"a\/b":"c\/d"})");
}

TEST(JSONTests, RoundTripsThroughText) {
    // The doubles here all have a fraction: a whole one such as 1.0 is written as 1, which reads
    // back as an integer. 0.30000000000000004 needs all 17 digits to survive.
    const Value value(ValueMap{
        {"bool", true},
        {"int", -123456789012LL},
        {"double", 2.5e-8},
        {"fraction", 0.30000000000000004},
        {"text", "line\nquote\" tab\t \x01 é/"},
        {"null", nullptr},
        {"nested", ValueArray{ValueMap{{"x", ValueArray{}}}, ValueMap{}, 7}},
    });
    for (bool pretty : {true, false}) {
        auto parsed = parseJSON(toJSON(value, {.pretty = pretty}));
        // Stops here on failure, because the next line dereferences the result.
        ASSERT_TRUE(parsed.ok()) << parsed.error().message;
        EXPECT_EQ(*parsed, value);
    }
}

TEST(JSONTests, ParsesNumbersByRange) {
    struct Case {
        const char* text;
        Value expected;
    };
    // A number without fraction or exponent stays an integer while it fits int64; one step past
    // either end it becomes a double. 1.0 and 1e2 are doubles despite their whole values. In the
    // last row the pair d83d dcf7 joins into the single code point U+1F4F7.
    const std::vector<Case> cases = {
        {"0", Value(0)},
        {"-0", Value(0)},
        {"9223372036854775807", Value(INT64_MAX)},
        {"-9223372036854775808", Value(INT64_MIN)},
        {"9223372036854775808", Value(9223372036854775808.0)},
        {"-9223372036854775809", Value(-9223372036854775809.0)},
        {"18446744073709551616", Value(18446744073709551616.0)},
        {"1.5", Value(1.5)},
        {"1e2", Value(100.0)},
        {"1.0", Value(1.0)},
        {"-2.5E-3", Value(-0.0025)},
        {" \n[ 1 , \"\\u00e9\\ud83d\\udcf7\" ]\t", Value(ValueArray{1, "é📷"})},
    };
    for (const auto& c : cases) {
        auto parsed = parseJSON(c.text);
        ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.error().message;
        EXPECT_EQ(*parsed, c.expected) << c.text;
        // Checked apart from the value, so that an integer in place of a double is caught however
        // equality treats the two.
        EXPECT_EQ(parsed->type(), c.expected.type()) << c.text;
    }
}

TEST(JSONTests, RejectsMalformedText) {
    // 600 levels must fail and the 500 below must pass, so the nesting limit has to lie between
    // them.
    const std::string deep = std::string(600, '[') + std::string(600, ']');
    for (const std::string text : {"", "tru", "{\"a\":1} x", "[1,]", "{'a':1}", "\"\\x\"", "[1 2]", "{\"a\"}",
                                   "01", "NaN", "1e400", "\"a\xff\"", "\"unterminated", deep.c_str()}) {
        auto parsed = parseJSON(text);
        ASSERT_FALSE(parsed.ok()) << text;
        // Searching backwards from position 0 can only match at the start, which makes this a
        // prefix test.
        EXPECT_EQ(parsed.error().message.rfind("Invalid JSON: ", 0), 0u) << parsed.error().message;
        EXPECT_GT(parsed.error().message.size(), std::string("Invalid JSON: ").size());
    }
    // Nesting within the limit is fine.
    const std::string nested = std::string(500, '[') + std::string(500, ']');
    EXPECT_TRUE(parseJSON(nested).ok());
}

TEST(JSONTests, Base64) {
    // The explicit length keeps the leading NUL, at which a plain C string would end.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {std::string("\0\xff", 2), "AP8="}};
    for (const auto& [plain, encoded] : cases) {
        EXPECT_EQ(base64Encode(plain), encoded);
        EXPECT_EQ(base64Decode(encoded), plain) << encoded;
    }
    // Padding is required and may only end the text: missing, excess, leading and inner padding
    // all fail, as does a character outside the alphabet.
    for (const char* bad : {"Zg=", "Zg", "Z===", "Zm9v!A==", "=Zm9", "Zg==Zg=="}) EXPECT_FALSE(base64Decode(bad)) << bad;
}
