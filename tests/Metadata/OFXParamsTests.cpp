// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/DevelopXMP/OFXParams.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

using Values = std::vector<OFXParamValue>;

// Entries are split at their separators before percent codes are decoded, so %3B can stand inside
// a name. Whether a value is a number is also judged before decoding: "%312" is no number, so it
// stays the text "12". The list ",-2," has three values, the outer two empty.
TEST(OFXParamsTests, ReadsNumbersAndTexts) {
    OFXParams expected{
        {"a", Values{0.25}},
        {"b", Values{1.0, std::string("x")}},
        {"name;x", Values{std::string("12")}},  // %3B in the name; %31 keeps "12" a text
        {"empty", Values{std::string("")}},
        {"list", Values{std::string(""), -2.0, std::string("")}},
        {"caf\xC3\xA9", Values{std::string("50%"), std::string("a,b")}},
    };
    EXPECT_EQ(ofxParamsFromString("a=0.25;b=1,x;name%3Bx=%312;empty=;list=,-2,;caf%C3%a9=50%25,a%2Cb"), expected);
}

// Empty entries, one without "=" and one without a name are skipped, and the rest is still read.
// The first "=" ends the name, so the value of v is "a=b".
TEST(OFXParamsTests, SkipsBrokenEntriesAndKeepsTheLastDuplicate) {
    OFXParams expected{{"k", Values{3.0}}, {"v", Values{std::string("a=b")}}};
    EXPECT_EQ(ofxParamsFromString(";;novalue;=5;k=1;k=3;v=a=b;"), expected);
}

// The whole text must be one finite number: a space at either end disqualifies it, and 1e999
// overflows. Hexadecimal is accepted.
TEST(OFXParamsTests, NumericText) {
    struct Case {
        const char* text;
        bool numeric;
    } cases[] = {{"0.5", true},  {"-2", true},   {"+.5", true},  {"1e3", true},      {"0x10", true},
                 {"12", true},   {"", false},    {"-inf", false}, {"+nan", false},    {"inf", false},
                 {"1e999", false}, {" 1", false}, {"1 ", false},  {"%31", false},     {"1,5", false},
                 {"\xD9\xA3", false}};
    for (const auto& c : cases) EXPECT_EQ(ofxTextLooksNumeric(c.text), c.numeric) << '"' << c.text << '"';
}

// A percent sign without two hex digits after it is kept as it stands: "%4g" and the final "%2"
// stay, while "%41" becomes A.
TEST(OFXParamsTests, PercentDecoding) {
    EXPECT_EQ(ofxPercentDecoded("100%"), "100%");
    EXPECT_EQ(ofxPercentDecoded("%4g%41%2"), "%4gA%2");
    EXPECT_EQ(ofxPercentDecoded("%00x"), std::string("\0x", 2));
    EXPECT_EQ(ofxPercentDecoded("%FF%C3"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // each invalid byte replaced
    EXPECT_EQ(ofxPercentDecoded("%E2%82%AC"), "\xE2\x82\xAC");
    EXPECT_EQ(ofxPercentDecoded("%E2%82x"), "\xEF\xBF\xBDx");  // one replacement for the truncated sequence
}

}  // namespace
}  // namespace vt
