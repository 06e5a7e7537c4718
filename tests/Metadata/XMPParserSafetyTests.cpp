// SPDX-License-Identifier: GPL-3.0-or-later
// Hostile and broken packets: each gives no result or an absent field, never a crash or a hang.
#include "Metadata/Parsing/XMPParser.h"

#include "XMPTestSupport.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

using test::describedPacket;

TEST(XMPParserSafetyTests, RefusedTexts) {
    // This packet is the control. Two rows below are built from it by adding only a second root or
    // a document type, and the last check of the test parses it unchanged, so their refusal comes
    // from the added text alone.
    const std::string valid = describedPacket("xmp:Rating=\"3\"");
    struct Case {
        const char* why;
        // A std::string rather than a C string, because the NUL and UTF-16 rows hold zero bytes
        // and pass explicit lengths: "<a>", one zero and "</a>" make 8 bytes. Without the length
        // the text would end at the first zero and the row would test something else.
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"no root element", "<?xpacket begin=\"\"?>"},
        {"unclosed element", describedPacket("", "<crs:Tint>3</crs:Tint><open>")},
        {"mismatched tags", "<a><b></a></b>"},
        {"unbound prefix", "<x:xmpmeta><y:z/></x:xmpmeta>"},
        {"undefined entity", describedPacket("", "<crs:LookName>&nbsp;</crs:LookName>")},
        {"control character", std::string("<a>\x1A</a>")},
        {"text after the root", valid + "<second/>"},
        {"a harmless document type", "<!DOCTYPE x:xmpmeta>" + valid},
        {"an internal entity",
         "<!DOCTYPE x [<!ENTITY rating \"5\">]><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">&rating;</x:xmpmeta>"},
        {"an external entity",
         "<!DOCTYPE x [<!ENTITY secret SYSTEM \"file:///etc/passwd\">]><x>&secret;</x>"},
        {"billion laughs",
         "<!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
         "<!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;\">"
         "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">]><lolz>&lol3;</lolz>"},
        {"a lone continuation byte", describedPacket("crs:LookName=\"\x80\"")},
        {"an invalid byte", describedPacket("crs:LookName=\"\xFF\"")},
        {"an overlong slash", describedPacket("crs:LookName=\"\xC0\xAF\"")},
        {"an encoded surrogate", describedPacket("crs:LookName=\"\xED\xA0\x80\"")},
        {"a truncated sequence", describedPacket("crs:LookName=\"\xE2\x82\"")},
        {"a code point past U+10FFFF", describedPacket("crs:LookName=\"\xF4\x90\x80\x80\"")},
        {"a NUL byte", std::string("<a>\0</a>", 8)},
        {"UTF-16", std::string("\xFF\xFE<\0a\0/\0>\0", 10)},
    };
    for (const auto& c : cases) {
        // A new parser for each row, so that no refusal can depend on what an earlier row left
        // behind.
        XMPParser parser;
        EXPECT_FALSE(parser.parse(c.text)) << c.why;
    }
    XMPParser parser;
    EXPECT_TRUE(parser.parse(valid));
}

TEST(XMPParserSafetyTests, ByteOrderMarkAndDeclaredEncodings) {
    // The bytes C3 A8 are one UTF-8 letter, è, which makes a wrong decoding visible in the checks
    // below.
    const std::string body = describedPacket("crs:LookName=\"Caff\xC3\xA8\"");
    XMPParser parser;

    auto withMark = parser.parse("\xEF\xBB\xBF" + body);
    ASSERT_TRUE(withMark);
    EXPECT_EQ(withMark->cameraRawSettings->lookName, "Caff\xC3\xA8");
    // The mark is skipped for reading but kept in rawXML, which holds the input byte for byte.
    EXPECT_EQ(withMark->rawXML, "\xEF\xBB\xBF" + body);

    // The text is UTF-8 whatever its declaration claims.
    auto declared = parser.parse("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + body);
    ASSERT_TRUE(declared);
    // Decoding by the declared ISO-8859-1 would turn C3 A8 into two letters, stored as C3 83 C2
    // A8, and fail here.
    EXPECT_EQ(declared->cameraRawSettings->lookName, "Caff\xC3\xA8");
}

TEST(XMPParserSafetyTests, TenMegabytePackets) {
    XMPParser parser;
    const std::size_t size = 10 * 1024 * 1024;

    // One huge property value is kept whole.
    auto hugeValue = parser.parse(describedPacket("crs:PBCurve=\"" + std::string(size, '1') + "\""));
    ASSERT_TRUE(hugeValue);
    EXPECT_EQ(hugeValue->cameraRawSettings->pbCurve->size(), size);

    // Numbers of millions of digits are unreadable rather than slow.
    auto hugeNumbers = parser.parse(describedPacket("crs:Exposure2012=\"1" + std::string(size, '0') +
                                                    "\" crs:Temperature=\"" + std::string(size, '9') +
                                                    "\" crs:Contrast2012=\"0." + std::string(size, '0') + "1\""));
    // The packet itself is well formed, so it parses, and only the three fields stay absent. The
    // first two numbers are far beyond the range of a double, and the third is a 1 after ten
    // million decimal zeros.
    ASSERT_TRUE(hugeNumbers);
    EXPECT_FALSE(hugeNumbers->cameraRawSettings->exposure2012);
    EXPECT_FALSE(hugeNumbers->cameraRawSettings->temperature);
    EXPECT_FALSE(hugeNumbers->cameraRawSettings->contrast2012);

    // Hundreds of thousands of properties: the last one wins.
    std::string elements;
    // An element takes 23 or 24 bytes, so the loop stops after 438,735 of them, the last holding
    // 34. The 42 added afterwards therefore differs from the value just before it.
    for (int i = 0; elements.size() < size; ++i) elements += "<crs:Tint>" + std::to_string(i % 100) + "</crs:Tint>\n";
    elements += "<crs:Tint>42</crs:Tint>";
    auto many = parser.parse(describedPacket("", elements));
    ASSERT_TRUE(many);
    EXPECT_EQ(many->cameraRawSettings->tint, 42);

    // Deep nesting inside a Description.
    std::string deep;
    // Both loops need the same count, or the packet would be refused as unbalanced. A reader that
    // recursed once for each of the 200,000 levels could exhaust the stack.
    for (int i = 0; i < 200000; ++i) deep += "<crs:n>";
    for (int i = 0; i < 200000; ++i) deep += "</crs:n>";
    auto nested = parser.parse(describedPacket("crs:Tint=\"1\"", deep));
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->cameraRawSettings->tint, 1);
}

}  // namespace
}  // namespace vt
