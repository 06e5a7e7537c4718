// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Text/WhitespaceTrimming.h"

#include <gtest/gtest.h>

TEST(WhitespaceTrimming, TrimsUnicodeWhiteSpaceAndLineBreaksAtBothEndsOnly) {
    struct Case {
        const char* text;
        const char* trimmed;
    } cases[] = {
        {"", ""},
        {" \t\r\n\v\f", ""},
        {"  Trip  to  Rome \n", "Trip  to  Rome"},
        // no-break space, next line, Ogham space mark, en quad, line separator, ideographic space
        {"\xC2\xA0\xC2\x85\xE1\x9A\x80" "a b" "\xE2\x80\x80\xE2\x80\xA8\xE3\x80\x80", "a b"},
        // zero-width space and the byte order mark are not white space
        {"\xE2\x80\x8B" "a" "\xEF\xBB\xBF", "\xE2\x80\x8B" "a" "\xEF\xBB\xBF"},
        // malformed UTF-8 stops the trim and stays
        {" \xFF a \xE2\x80 ", "\xFF a \xE2\x80"},
    };
    for (const Case& c : cases) EXPECT_EQ(vt::platform::trimmingWhitespaceAndNewlines(c.text), c.trimmed) << c.text;
}
