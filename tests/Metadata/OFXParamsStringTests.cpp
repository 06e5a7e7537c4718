// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/DevelopXMP/OFXParamsString.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vt {
namespace {

using Values = std::vector<OFXParamValue>;
using std::string;

// Entries come out ordered by name, and a name without values is left out. Numbers are rounded to
// four decimals without trailing zeros: 0.123456 gives 0.1235, and -0.00001 gives 0 without its
// sign. NaN and infinity are written as 0. The text "12" has its first character escaped, while
// "-inf" does not read as a number and stays plain.
TEST(OFXParamsStringTests, Writing) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        OFXParams params;
        const char* text;
    } cases[] = {
        {{{"b", Values{1.0, string("x")}}, {"a", Values{0.25}}, {"c", Values{}}}, "a=0.25;b=1,x"},
        {{}, ""},
        {{{"c", Values{}}}, ""},
        {{{"n", Values{2.0, 100.0, -2.5, 0.123456, -0.00001, -0.0, NAN, inf, 1e6}}}, "n=2,100,-2.5,0.1235,0,0,0,0,1000000"},
        {{{"t", Values{string("12")}}}, "t=%312"},  // a text that would read as a number
        {{{"t", Values{string(".5"), string("-inf"), string("1e3x")}}}, "t=%2E5,-inf,1e3x"},
        {{{"a;b", Values{string("50%")}}}, "a%3Bb=50%25"},
        {{{"k=v", Values{string("x,y"), string("")}}}, "k%3Dv=x%2Cy,"},
        {{{"line", Values{string("a\nb\tc\x7F")}}}, "line=a%0Ab%09c\x7F"},
        {{{"caf\xC3\xA9", Values{string("\xE2\x9C\x93")}}}, "caf\xC3\xA9=\xE2\x9C\x93"},
    };
    for (const auto& c : cases) EXPECT_EQ(ofxParamsString(c.params), c.text);
}

// This holds because the numbers here have at most four decimals, as in 1234.5678; longer ones
// would come back rounded.
TEST(OFXParamsStringTests, WrittenTextReadsBackAsWritten) {
    OFXParams params{
        {"amount", Values{0.25, -3.0, 1234.5678}},
        {"look", Values{string("12"), string(""), string("50%"), string("a;b=c,d"), string("-.5")}},
        {"na;me", Values{string("caf\xC3\xA9")}},
        {"empty", Values{string("")}},
    };
    EXPECT_EQ(ofxParamsFromString(ofxParamsString(params)), params);
    // An entry of a name and "=" alone is one empty text.
    EXPECT_NE(ofxParamsString(params).find(";empty=;"), std::string::npos);
}

// The percent sign, the three separators and control characters below the space are escaped. The
// length of 3 is given because the text starts with a NUL.
TEST(OFXParamsStringTests, PercentEncoding) {
    EXPECT_EQ(ofxPercentEncoded(""), "");
    EXPECT_EQ(ofxPercentEncoded("a%b,c;d=e"), "a%25b%2Cc%3Bd%3De");
    EXPECT_EQ(ofxPercentEncoded(std::string("\x00\x1F ", 3)), "%00%1F ");
    EXPECT_EQ(ofxPercentEncoded("\xFF\xC3\xA9~"), "\xFF\xC3\xA9~");  // bytes from 0x80 up are copied
    for (const char* text : {"100%", "a%3Bb", "%%%", "x=1,2;y", "\x01\xC3\xA9"}) {
        EXPECT_EQ(ofxPercentDecoded(ofxPercentEncoded(text)), text) << text;
    }
}

}  // namespace
}  // namespace vt
