// SPDX-License-Identifier: GPL-3.0-or-later
// The code an administrator hands over, as people copy and type it.
#include "Platform/Text/BitLetters.h"
#include "StoreProtocol/EnrolmentCode.h"

#include <gtest/gtest.h>

namespace vt::storeprotocol {
namespace {

// Writes a code with its fingerprint as grouped text, then parses variants of that text; a tail
// that is no valid fingerprint must stay part of the code. The second test pins the bit packing
// beneath it.
TEST(EnrolmentCode, ReadsBackAsTypedAndTellsACodeAloneFromOneWithAFingerprint) {
    std::string fingerprint(32, '\0');
    for (std::size_t i = 0; i < fingerprint.size(); ++i) fingerprint[i] = static_cast<char>(0xF1 - 7 * i);
    const EnrolmentCode handed{"K7QWM3HRTXPZ2AB9CDEF", fingerprint};
    const std::string text = handed.text();
    // 20 code letters plus 52 for the 256 fingerprint bits at 5 bits each make 72; groups of five
    // need 14 dashes.
    ASSERT_EQ(text.size(), 72u + 14u);
    std::string typed;
    for (char c : text) typed += c == '-' ? ' ' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

    // The 52nd letter carries one fingerprint bit and four spare zero bits. '9' stands for 11111,
    // which sets the spare ones.
    std::string badTail = EnrolmentCode::normalized(text);
    badTail.back() = '9';  // the letter's last bits are beyond the 256 of the fingerprint
    const struct {
        std::string typed;
        std::string code;
        std::string fingerprint;
    } cases[] = {
        {text, handed.code, fingerprint},
        {typed, handed.code, fingerprint},
        {"k7qwm-3hrtx-pz2ab-9cdef", handed.code, ""},
        {badTail, badTail, ""},
        {text.substr(0, text.size() - 2), EnrolmentCode::normalized(text.substr(0, text.size() - 2)), ""},
    };
    for (const auto& c : cases) {
        const EnrolmentCode parsed = EnrolmentCode::parse(c.typed);
        EXPECT_EQ(parsed.code, c.code) << c.typed;
        EXPECT_EQ(parsed.fingerprint, c.fingerprint) << c.typed;
    }
}

TEST(BitLetters, WritesBytesInTheAlphabetsBits) {
    constexpr std::string_view base64url = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    EXPECT_EQ(platform::bitLetters("Man", base64url, 6), "TWFu");
    // The 16 bits split into 111110, 111111 and 1111, filled up with zeros to 111100: letters 62,
    // 63 and 60, with no '=' padding.
    EXPECT_EQ(platform::bitLetters("\xfb\xff", base64url, 6), "-_8");
    EXPECT_EQ(platform::bitLetters("\xff", EnrolmentCode::alphabet, 5), "96");
}

}  // namespace
}  // namespace vt::storeprotocol
