// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Text/UTF8Prefix.h"

#include <gtest/gtest.h>

// Checks that text cut to a byte limit ends between characters. Whole characters end at 1, 3, 6
// and 10 bytes, so a limit of 5 falls inside the euro sign and keeps 3.
TEST(UTF8Prefix, CutsBeforeACharacterThatWouldNotFitWhole) {
    const std::string_view text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x93\xB7";  // "aé€📷": 1, 2, 3 and 4 bytes
    struct Case {
        std::size_t maxBytes;
        std::size_t kept;
    } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 3}, {5, 3}, {6, 6}, {7, 6}, {9, 6}, {10, 10}, {50, 10}};
    for (const Case& c : cases) EXPECT_EQ(vt::platform::utf8Prefix(text, c.maxBytes), text.substr(0, c.kept)) << c.maxBytes;
}

TEST(UTF8Prefix, TextThatFitsOrIsNotUTF8StillEndsAtOrBeforeTheLimit) {
    EXPECT_EQ(vt::platform::utf8Prefix("\x80\x80\x80", 5), "\x80\x80\x80") << "what fits comes back whole";
    EXPECT_EQ(vt::platform::utf8Prefix("\x80\x80\x80", 2), "") << "only continuation bytes: nothing to keep";
    // The cut at 3 falls before a continuation byte, so it moves back past 0xFF to 2.
    EXPECT_EQ(vt::platform::utf8Prefix("ab\xFF\x80", 3), "ab");
}
