// SPDX-License-Identifier: GPL-3.0-or-later
#include "VTLibraryKit/VTXMPDocument.h"

#include "support/TestEnvironment.h"
#include "support/TimeZoneScope.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace vt {
namespace {

using namespace std::chrono_literals;

// Exercises the XMP text wrapper from the outside: hashing, lookup of one property, date parsing,
// the choice between two copies, stamping an ID and loading from disk. Documents are built from
// string literals through doc, so just the loading test touches files. Lookup and stamping are
// checked on fragments that are not well-formed XML, which fixes their behaviour as text scanning.
// The date tests depend on the process time zone and set it for each case.
VTXMPDocument doc(std::string text) { return VTXMPDocument(std::move(text)); }

TEST(VTXMPDocumentTests, DigestIsLowerHexSHA256OfTheBytes) {
    EXPECT_EQ(doc("").digest(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // One trailing space changes the digest, so the text is hashed as it stands, without trimming.
    EXPECT_NE(doc("a ").digest(), doc("a").digest());
}

TEST(VTXMPDocumentTests, AttributeLookupFromStartTagOrSimpleElement) {
    // The tag mixes both quote styles, a line break before an attribute and blanks around an
    // equals sign; lookup has to cope with all of these.
    const auto d = doc("<x:xmpmeta><rdf:RDF><rdf:Description rdf:about=''\n   xmp:ModifyDate = \"2024-05-01T10:00:00Z\" "
                       "xmp:Label='A &amp;lt; B'/></rdf:RDF></x:xmpmeta>");
    EXPECT_EQ(d.attributeValue("xmp:ModifyDate"), "2024-05-01T10:00:00Z");
    EXPECT_EQ(d.attributeValue("xmp:Label"), "A &lt; B");  // decoded once
    EXPECT_EQ(d.attributeValue("xmp:Rating"), std::nullopt);

    // A name that merely begins with Description is not the tag; an element form is read.
    const auto e = doc("<rdf:DescriptionX a='1'/><Description><xmp:Rating>3</xmp:Rating></Description>");
    EXPECT_EQ(e.attributeValue("a"), std::nullopt);
    EXPECT_EQ(e.attributeValue("xmp:Rating"), "3");

    // An unterminated value makes the tag unreadable: only the element form counts.
    const auto f = doc("<rdf:Description xmp:Rating='4 xmp:Label=\"x\">");
    EXPECT_EQ(f.attributeValue("xmp:Rating"), std::nullopt);
    // The longer name xmp:RatingX must not match, and the unclosed outer element does not stop the
    // lookup.
    EXPECT_EQ(doc("<a><xmp:Rating>1</xmp:Rating><xmp:RatingX>").elementValue("xmp:Rating"), "1");
    // An element without text counts as absent, not as an empty value.
    EXPECT_EQ(doc("<xmp:Rating/>").elementValue("xmp:Rating"), std::nullopt);
    // Child markup makes the element no simple value, so nothing is returned rather than the inner
    // text.
    EXPECT_EQ(doc("<xmp:Rating><rdf:li>1</rdf:li></xmp:Rating>").elementValue("xmp:Rating"), std::nullopt);
}

// Seconds since 1970 of a UTC calendar moment, worked out apart from the code under test.
Date utc(int year, unsigned month, unsigned day, int hour, int minute, int second = 0) {
    // Pure calendar arithmetic with no zone lookup, so the zone set by a test cannot shift the
    // expected value.
    return std::chrono::sys_days{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}} +
           std::chrono::hours{hour} + std::chrono::minutes{minute} + std::chrono::seconds{second};
}

TEST(VTXMPDocumentTests, DatesWithAZoneKeepItAndDatesWithoutOneAreInTheDevicesZone) {
    struct Case {
        const char* tz;
        const char* text;
        Date expected;
    };
    // In the first case 12:00 at +02:00 is 10:00 UTC although the device is in Los Angeles, and
    // the blanks around the text are ignored. In the last, 23:30 on 15 January plus 8 hours
    // crosses midnight to 07:30 on the 16th.
    const Case cases[] = {
        // A zone in the text wins over the device's.
        {test::kLosAngelesTZ, " 2024-05-01T12:00:00.250+02:00 ", utc(2024, 5, 1, 10, 0) + 250ms},
        {test::kParisTZ, "2024-05-01T12:00:00-07:00", utc(2024, 5, 1, 19, 0)},
        {test::kParisTZ, "2024-05-01T12:00:00Z", utc(2024, 5, 1, 12, 0)},
        // Without one: Paris in summer (UTC+2) and winter (UTC+1).
        {test::kParisTZ, "2024-05-01T10:00:00.250", utc(2024, 5, 1, 8, 0) + 250ms},
        {test::kParisTZ, "2024-05-01T10:00:30", utc(2024, 5, 1, 8, 0, 30)},
        {test::kParisTZ, "2024-01-15T10:00", utc(2024, 1, 15, 9, 0)},
        // Los Angeles in summer (UTC-7) and winter (UTC-8).
        {test::kLosAngelesTZ, "2024-05-01T10:00:00", utc(2024, 5, 1, 17, 0)},
        {test::kLosAngelesTZ, "2024-01-15T23:30", utc(2024, 1, 16, 7, 30)},
    };
    for (const Case& c : cases) {
        // Must be in force before parseDate runs, as five of the eight texts carry no offset and
        // are read in this zone.
        test::TimeZoneScope zone(c.tz);
        EXPECT_EQ(VTXMPDocument::parseDate(c.text), c.expected) << c.tz << " " << c.text;
    }
    // A date without a time is accepted; just success is checked here, not the moment it gives.
    EXPECT_TRUE(VTXMPDocument::parseDate("2024-05-01"));
    EXPECT_FALSE(VTXMPDocument::parseDate("2024/05/01"));
    EXPECT_FALSE(VTXMPDocument::parseDate("   "));
}

TEST(VTXMPDocumentTests, ResolveFollowsTheConflictRule) {
    // The extra attribute makes two documents with the same date differ in their bytes, which the
    // tie case below needs.
    auto dated = [](const char* date, const char* extra) {
        return doc(std::string("<rdf:Description xmp:ModifyDate='") + date + "' x='" + extra + "'/>");
    };
    using R = VTXMPDocument::Resolution;
    EXPECT_EQ(VTXMPDocument::resolve(doc("<a/>"), doc("<a/>")), R::identical);
    // A dated copy beats an undated one, whichever side it is on.
    EXPECT_EQ(VTXMPDocument::resolve(dated("2024-01-01T00:00:00Z", "1"), doc("<b/>")), R::keepLocal);
    EXPECT_EQ(VTXMPDocument::resolve(doc("<b/>"), dated("2024-01-01T00:00:00Z", "1")), R::takeRemote);
    // Equal dates with different content fall to the local copy; the remote one has to be strictly
    // newer, and one second is enough.
    EXPECT_EQ(VTXMPDocument::resolve(dated("2024-01-01T00:00:00Z", "1"), dated("2024-01-01T00:00:00Z", "2")),
              R::keepLocal);
    EXPECT_EQ(VTXMPDocument::resolve(dated("2024-01-01T00:00:00Z", "1"), dated("2024-01-01T00:00:01Z", "2")),
              R::takeRemote);
}

TEST(VTXMPDocumentTests, AssetIDIsReadAndStamped) {
    const UUID id = *UUID::parse("12345678-9ABC-DEF0-1234-56789ABCDEF0");
    // The stored ID is in lower case with a blank before and a newline after it, and still equals
    // the parsed one.
    EXPECT_EQ(doc("<rdf:Description vt:AssetID=' 12345678-9abc-def0-1234-56789abcdef0\n'/>").assetID(), id);

    // No vt prefix is declared here, so the namespace declaration is added together with the
    // attribute, each on its own indented line.
    const auto bare = doc("<rdf:Description>body</rdf:Description>").insertingAssetID(id);
    const std::string indent = "\n" + std::string(16, ' ');
    EXPECT_EQ(bare, "<rdf:Description" + indent + "xmlns:vt=\"http://ns.vantrel.app/xmp/1.0/\"" + indent +
                        "vt:AssetID=\"12345678-9ABC-DEF0-1234-56789ABCDEF0\">body</rdf:Description>");
    // The outer element already declares the prefix, so just the attribute is added. The tag is
    // written anew: the blanks around the equals sign and before the slash disappear.
    const auto declared = doc("<x xmlns:vt='u'><rdf:Description a = 'b' />").insertingAssetID(id);
    EXPECT_EQ(declared, "<x xmlns:vt='u'><rdf:Description a='b' vt:AssetID=\"12345678-9ABC-DEF0-1234-56789ABCDEF0\"/>");
    // An ID held in element form is replaced in place, with no second copy as an attribute.
    EXPECT_EQ(doc("<vt:AssetID>old</vt:AssetID>").insertingAssetID(id),
              "<vt:AssetID>12345678-9ABC-DEF0-1234-56789ABCDEF0</vt:AssetID>");
    EXPECT_EQ(doc("no tag").insertingAssetID(id), std::nullopt);
}

TEST(VTXMPDocumentTests, LoadReadsLatin1WhereUTF8FailsAndLoadUTF8Refuses) {
    test::TempDir dir;
    // The lone byte E9 opens a multi-byte sequence in UTF-8 that never continues, so the file is
    // invalid there; in Latin-1 it is é, which becomes C3 A9 in the loaded text.
    test::writeFile(dir / "a.xmp", std::string("caf\xE9", 4));
    const auto loaded = VTXMPDocument::load(dir / "a.xmp");
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->xml, "caf\xC3\xA9");
    EXPECT_FALSE(VTXMPDocument::loadUTF8(dir / "a.xmp"));
    EXPECT_FALSE(VTXMPDocument::load(dir / "missing.xmp"));
}

}  // namespace
}  // namespace vt
