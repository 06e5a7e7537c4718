// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Foundation/UUID.h"

#include <gtest/gtest.h>

#include <unordered_set>

using namespace vt;

namespace {

// Upper-case 8-4-4-4-12 hexadecimal with version 4 and the RFC 4122 variant.
bool isVersion4Text(const std::string& text) {
    // 32 digits and 4 dashes. Checking the length first also keeps the fixed positions 14 and 19
    // below in range.
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    // Position 14 opens the third group and holds the version. Position 19 opens the fourth; its
    // top two bits must be 10, which leaves 8, 9, A and B.
    return text[14] == '4' && std::string_view("89AB").find(text[19]) != std::string_view::npos;
}

}  // namespace

TEST(UUIDTests, RandomIsVersion4InUpperCase) {
    std::unordered_set<UUID> seen;
    for (int i = 0; i < 100; ++i) {
        const UUID uuid = UUID::random();
        EXPECT_TRUE(isVersion4Text(uuid.string())) << uuid.string();
        EXPECT_FALSE(uuid.isNil());
        // The set drops duplicates, so a size of 100 at the end means that no two were equal.
        seen.insert(uuid);
    }
    EXPECT_EQ(seen.size(), 100u);
}

// The first 16 digest bytes are kept but for six bits: the version turns CFEA into 8FEA, and the
// variant bits 10 turn 4141 into 8141. The same name thus gives the same UUID each time.
TEST(UUIDTests, NamedIsVersion8OfTheNamesSHA256) {
    // SHA-256("abc") begins ba7816bf 8f01cfea 414140de 5dae2223.
    EXPECT_EQ(UUID::named("abc").string(), "BA7816BF-8F01-8FEA-8141-40DE5DAE2223");
    EXPECT_EQ(UUID::named("/p/a.jpg"), UUID::named("/p/a.jpg"));
    EXPECT_NE(UUID::named("/p/a.jpg"), UUID::named("/p/b.jpg"));
}

TEST(UUIDTests, ParsesEitherCaseAndRejectsOtherText) {
    const auto upper = UUID::parse("0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9");
    ASSERT_TRUE(upper);
    EXPECT_EQ(upper->bytes[0], 0x0F);
    EXPECT_EQ(upper->bytes[15], 0xF9);
    EXPECT_EQ(upper->string(), "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9");
    EXPECT_EQ(upper->lowercaseString(), "0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9");
    // Letter case is not part of the value: both spellings parse to the same bytes, and string()
    // writes upper case whatever was read.
    EXPECT_EQ(UUID::parse("0f1e2d3c-4b5a-4978-8695-a4b3c2d1e0f9"), upper);

    const UUID random = UUID::random();
    EXPECT_EQ(UUID::parse(random.string()), random);
    EXPECT_TRUE(UUID::parse("00000000-0000-0000-0000-000000000000")->isNil());

    // Wrong lengths, missing dashes, another separator, a letter beyond F and braces: parsing
    // takes the 8-4-4-4-12 form only.
    for (const char* bad : {"", "0F1E2D3C4B5A49788695A4B3C2D1E0F9", "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F",
                            "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9A", "0F1E2D3C-4B5A-4978-8695_A4B3C2D1E0F9",
                            "0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0G9", "{F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F9}"})
        EXPECT_FALSE(UUID::parse(bad)) << bad;
}
