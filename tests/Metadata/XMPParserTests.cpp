// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/Parsing/XMPParser.h"

#include "XMPTestSupport.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

using test::describedPacket;

// Binds only the x and rdf prefixes. A Description placed between this and rdfClose has to declare
// the other prefixes it uses, since a text with an unbound prefix is refused. Tests use the pair
// when they need several Descriptions or bindings of their own.
constexpr const char* rdfOpen =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">";
constexpr const char* rdfClose = "</rdf:RDF></x:xmpmeta>";

// Throws (a test failure) when the text does not parse, so that no test reads on.
XMPMetadata parsed(const std::string& text) {
    // A parser for each call keeps the tests independent of each other; reuse of one parser has
    // its own test, OneParserServesManyTexts.
    XMPParser parser;
    return parser.parse(text).value();
}

TEST(XMPParserTests, AFreshModelIsEmpty) {
    XMPMetadata model;
    EXPECT_EQ(model.source, XMPSource::none);
    // PacketWithoutPropertiesHasOnlyItsText relies on this equality: it starts from a default
    // model and changes one field.
    EXPECT_EQ(model, XMPMetadata{});
    EXPECT_FALSE(model.cameraRawSettings || model.basic || model.rawXML || model.tiffOrientation);
}

// No develop settings without Camera Raw properties: writing the model back must not add any.
TEST(XMPParserTests, RatingOnlyPacket) {
    std::string text = describedPacket("xmp:Rating=\"3\"");
    XMPMetadata model = parsed(text);
    EXPECT_FALSE(model.cameraRawSettings);
    BasicXMPMetadata basic;
    basic.rating = 3;
    // Comparing the whole record, not just the rating, also catches any other basic field that
    // gets filled by mistake.
    EXPECT_EQ(model.basic, basic);
    EXPECT_FALSE(model.photoshop || model.iptc || model.dublinCore || model.metadataDate || model.vtAssetID ||
                 model.tiffOrientation);
    // The source stays at none after a successful parse, so a caller can't learn from it that a
    // packet was read.
    EXPECT_EQ(model.source, XMPSource::none);
    EXPECT_EQ(model.rawXML, text);
}

TEST(XMPParserTests, PacketWithoutPropertiesHasOnlyItsText) {
    for (std::string text : {std::string(rdfOpen) + "<rdf:Description>\n  </rdf:Description>" + rdfClose,
                             // A Description outside any RDF element is not read.
                             std::string("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">"
                                         "<Description xmp:Rating=\"2\"><xmp:Label>Red</xmp:Label></Description>"
                                         "</x:xmpmeta>")}) {
        // The expected model differs from a default one only in rawXML, so a record created for
        // either text fails the comparison, even an empty one.
        XMPMetadata expected;
        expected.rawXML = text;
        EXPECT_EQ(parsed(text), expected) << text;
    }
}

// Shows which spellings are recognised. A lower-case first letter is accepted, as in exposure2012
// or rating, but an all-capitals name is not. Properties with a known namespace and an unread name
// are dropped without failing the parse.
TEST(XMPParserTests, NamesAndVariants) {
    XMPMetadata model = parsed(describedPacket(
        "crs:exposure2012=\"1.5\" crs:pbDensity=\"7\" crs:EXPOSURE2012=\"9\" crs:pbLUTPath=\"/a.cube\" "
        "crs:Orientation=\"6\" crs:HueAdjustmentRed=\"20\" crs:toneCurvePV2012Red=\"0, 0, 255, 255\" "
        "xmp:rating=\"2\" xmp:label=\"Blue\" xmp:Format=\"image/jpeg\" dc:Title=\"Sea\" dc:format=\"image/jpeg\" "
        "photoshop:iccProfile=\"P3\" photoshop:History=\"x\" photoshop:City=\"Genova\""));
    const auto& s = *model.cameraRawSettings;
    // EXPOSURE2012 comes later in the packet, and a later occurrence would win if the name were
    // recognised, so 1.5 shows that the 9 was ignored.
    EXPECT_EQ(s.exposure2012, 1.5);
    // The stored fields drop the pb prefix: pbDensity fills density and pbLUTPath fills lutPath.
    EXPECT_EQ(s.density, 7);
    EXPECT_EQ(s.lutPath, "/a.cube");
    EXPECT_FALSE(s.orientation);
    EXPECT_FALSE(s.hueAdjustmentRed);
    // An attribute holds a curve as one flat list whose numbers are taken in pairs, so "0, 0, 255,
    // 255" gives two points.
    EXPECT_EQ(s.toneCurvePV2012Red, (std::vector<ToneCurvePoint>{{0, 0}, {255, 255}}));
    EXPECT_FALSE(model.tiffOrientation) << "crs:Orientation is no TIFF orientation";
    EXPECT_EQ(model.basic->rating, 2);
    EXPECT_EQ(model.basic->label, "Blue");
    // The record has a format field, yet xmp:Format doesn't fill it. The same goes for dc:format
    // and photoshop:History below.
    EXPECT_FALSE(model.basic->format);
    EXPECT_EQ(model.dublinCore->title, "Sea");
    EXPECT_FALSE(model.dublinCore->format);
    EXPECT_EQ(model.photoshop->iccProfile, "P3");
    EXPECT_FALSE(model.photoshop->history);
}

TEST(XMPParserTests, UnrecognisedPropertiesStillCreateTheirRecord) {
    XMPMetadata model = parsed(describedPacket("photoshop:City=\"Genova\" xmp:Nickname=\"n\" dc:language=\"it\""));
    // Comparing an optional with a plain value fails when the optional is empty. Each of these
    // checks thus proves two things: the record exists, and its fields are all unset.
    EXPECT_EQ(model.photoshop, PhotoshopMetadata{});
    EXPECT_EQ(model.basic, BasicXMPMetadata{});
    EXPECT_EQ(model.dublinCore, DublinCoreMetadata{});
    EXPECT_FALSE(model.iptc);
    EXPECT_FALSE(model.cameraRawSettings);
    // Camera Raw follows the same rule: a name that isn't read still creates the settings record.
    // Code that takes the presence of the record to mean usable settings would be wrong for such a
    // packet.
    EXPECT_EQ(parsed(describedPacket("crs:HueAdjustmentRed=\"20\"")).cameraRawSettings, CameraRawSettings{});
}

TEST(XMPParserTests, Dates) {
    XMPMetadata model = parsed(describedPacket("xmp:MetadataDate=\"2024-03-02T08:00:00Z\" "
                                               "xmp:ModifyDate=\"2024-03-01T10:20:30Z\""));
    EXPECT_EQ(model.metadataDate, test::utcDate(2024, 3, 2, 8));
    // One property fills two fields, the model's own date and the copy in the basic record, and
    // they have to stay equal.
    EXPECT_EQ(model.basic->metadataDate, model.metadataDate);
    EXPECT_EQ(model.basic->modifyDate, test::utcDate(2024, 3, 1, 10, 20, 30));

    // An unreadable metadata date clears both copies.
    model = parsed(describedPacket("xmp:MetadataDate=\"2024-03-02T08:00:00Z\"",
                                   "<xmp:MetadataDate>soon</xmp:MetadataDate>"));
    // The element is read after the attribute, so "soon" replaces the valid date. Keeping the old
    // date in either place would leave the two copies disagreeing.
    EXPECT_FALSE(model.metadataDate);
    // Clearing the date doesn't remove the record. The assertion also guards the access on the
    // next line.
    ASSERT_TRUE(model.basic);
    EXPECT_FALSE(model.basic->metadataDate);

    // ModifyDate alone leaves the model's own metadata date absent.
    model = parsed(describedPacket("xmp:ModifyDate=\"2024-03-01T10:20:30Z\""));
    EXPECT_FALSE(model.metadataDate);
}

TEST(XMPParserTests, RatingMustBeAnInteger) {
    // A fraction is neither rounded nor cut to 2. The record is still created, which is why it can
    // be accessed here.
    EXPECT_FALSE(parsed(describedPacket("xmp:Rating=\"2.5\"")).basic->rating);
    EXPECT_EQ(parsed(describedPacket("xmp:Rating=\"+4\"")).basic->rating, 4);
    // Negative ratings are kept, so code that uses the rating can't assume a range starting at
    // zero.
    EXPECT_EQ(parsed(describedPacket("xmp:Rating=\"-1\"")).basic->rating, -1);
}

// Only whole numbers from 1 to 8 are stored; 0 and 9 test the two edges. The value " 6" is refused
// because white space in this attribute is not trimmed.
TEST(XMPParserTests, TIFFOrientation) {
    struct Case {
        const char* value;
        // An empty optional means that the value must leave the model without an orientation.
        std::optional<std::int64_t> stored;
    } cases[] = {{"6", 6}, {"1", 1}, {"8", 8}, {"0", std::nullopt}, {"9", std::nullopt}, {"six", std::nullopt},
                 {" 6", std::nullopt}};
    for (const auto& c : cases) {
        EXPECT_EQ(parsed(describedPacket(std::string("tiff:Orientation=\"") + c.value + "\"")).tiffOrientation,
                  c.stored)
            << c.value;
    }
    // A later unreadable or out-of-range value leaves the first one in place.
    XMPMetadata model = parsed(describedPacket(
        "tiff:Orientation=\"6\"", "<tiff:Orientation>9</tiff:Orientation><tiff:Orientation>x</tiff:Orientation>"));
    // This differs from Camera Raw fields and dates, where an unreadable later value clears the
    // field. Here 9 and x are both passed over and the 6 stays.
    EXPECT_EQ(model.tiffOrientation, 6);
    // In the TIFF namespace under any prefix.
    model = parsed(describedPacket("", "<t:Orientation xmlns:t=\"http://ns.adobe.com/tiff/1.0/\">3</t:Orientation>"));
    EXPECT_EQ(model.tiffOrientation, 3);
}

TEST(XMPParserTests, AssetIdentifier) {
    // The reference &#10; puts a real line break into the attribute, where a literal one would be
    // turned into a space. An identifier of nothing but white space counts as absent.
    EXPECT_FALSE(parsed(describedPacket("vt:AssetID=\" &#10; \"")).vtAssetID);
    // The identifier is trimmed in attribute form too, unlike crs:CameraProfile, which keeps its
    // outer spaces in the ElementValues test.
    EXPECT_EQ(parsed(describedPacket("vt:AssetID=\"  ABC-1&#10;\"")).vtAssetID, "ABC-1");
    EXPECT_EQ(parsed(describedPacket("", "<vt:AssetID>\n  ABC-2\n</vt:AssetID>")).vtAssetID, "ABC-2");
    // A blank later value doesn't replace an identifier already found, so ABC-3 survives the empty
    // element.
    EXPECT_EQ(parsed(describedPacket("vt:AssetID=\"ABC-3\"", "<vt:AssetID>  </vt:AssetID>")).vtAssetID, "ABC-3");
    // The ending has to be "ID"; with "Id" the name isn't recognised.
    EXPECT_FALSE(parsed(describedPacket("vt:AssetId=\"ABC-4\"")).vtAssetID);
}

TEST(XMPParserTests, IPTCInAttributeAndElementForm) {
    XMPMetadata model = parsed(describedPacket("Iptc4xmpCore:Location=\"Attribute\""));
    ASSERT_TRUE(model.iptc);
    EXPECT_EQ(model.iptc->location, "Attribute");

    model = parsed(describedPacket("", "<Iptc4xmpCore:Location>Porto</Iptc4xmpCore:Location>"
                                       "<Iptc4xmpCore:keywords>sea, boats</Iptc4xmpCore:keywords>"
                                       "<Iptc4xmpCore:copyright>(c) Ada</Iptc4xmpCore:copyright>"
                                       "<Iptc4xmpCore:Headline>Dusk</Iptc4xmpCore:Headline>"
                                       "<Iptc4xmpCore:Byline>Never read</Iptc4xmpCore:Byline>"));
    IPTCMetadata expected;
    expected.location = "Porto";
    // The single text "sea, boats" is split at the comma, and the space after it is not part of
    // the second keyword.
    expected.keywords = std::vector<std::string>{"sea", "boats"};
    expected.copyright = "(c) Ada";
    expected.headline = "Dusk";
    // Equality of the whole record also shows that Byline left no trace in another field.
    EXPECT_EQ(model.iptc, expected);
}

// Attributes and elements alike go by their namespace, whatever the prefix: the same matching
// the sidecar merge does, so that what a write replaces is what the reader read.
TEST(XMPParserTests, PropertiesGoByNamespaceNotByPrefix) {
    // The XMP basic namespace under the older "xap" prefix.
    for (const std::string description :
         {"<rdf:Description xmlns:xap=\"http://ns.adobe.com/xap/1.0/\" xap:Rating=\"4\" xap:Label=\"Red\"/>",
          "<rdf:Description xmlns:xap=\"http://ns.adobe.com/xap/1.0/\">"
          "<xap:Rating>4</xap:Rating><xap:Label>Red</xap:Label></rdf:Description>"}) {
        XMPMetadata model = parsed(rdfOpen + description + rdfClose);
        // Stops the test before the record is accessed, and prints which of the two forms,
        // attribute or element, was not matched.
        ASSERT_TRUE(model.basic) << description;
        EXPECT_EQ(model.basic->rating, 4) << description;
        EXPECT_EQ(model.basic->label, "Red") << description;
    }

    // The Camera Raw namespace under another prefix.
    XMPMetadata model = parsed(std::string(rdfOpen) +
                               "<rdf:Description xmlns:cr=\"http://ns.adobe.com/camera-raw-settings/1.0/\" cr:Tint=\"5\">"
                               "<cr:Temperature>5000</cr:Temperature></rdf:Description>" + rdfClose);
    // The element supplies the temperature and the attribute the tint, so both paths are checked
    // under the cr prefix.
    EXPECT_EQ(model.cameraRawSettings->temperature, 5000);
    EXPECT_EQ(model.cameraRawSettings->tint, 5);

    // A familiar prefix bound to another namespace names another tool's property.
    model = parsed(std::string("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" xmlns:xmp=\"adobe:ns:meta/\">") +
                   "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                   "<rdf:Description xmlns:crs=\"http://example.com/not-camera-raw/\" xmp:Rating=\"2\""
                   " xmlns:tiff=\"http://example.com/t/\" tiff:Orientation=\"6\">"
                   "<crs:Exposure2012>0.75</crs:Exposure2012><xmp:Label>Red</xmp:Label></rdf:Description>" + rdfClose);
    // In this packet xmp is bound to the namespace of x, while crs and tiff point to unrelated
    // ones. Matching on the prefix would fill all three, and not even an empty record may appear.
    EXPECT_FALSE(model.cameraRawSettings);
    EXPECT_FALSE(model.basic);
    EXPECT_FALSE(model.tiffOrientation);
}

TEST(XMPParserTests, ElementValues) {
    XMPMetadata model = parsed(describedPacket(
        "crs:CameraProfile=\" Adobe Standard \"",
        // Text after a nested child is the value; text before it is not.
        "<crs:LookName>before<crs:Inner/>after</crs:LookName>"
        // Elements are trimmed of white space and line breaks.
        "<crs:RawFileName>\n   IMG_1.CR2 \n</crs:RawFileName>"
        // CDATA contributes nothing.
        "<crs:Version><![CDATA[9.9]]></crs:Version>"
        // Character and entity references are resolved.
        "<crs:PBLUTName>Kodak &amp; Fuji &#x2014; 2</crs:PBLUTName>"
        // Other structured values are not read.
        "<crs:ToneCurveName><rdf:Alt><rdf:li xml:lang=\"x-default\">Linear</rdf:li></rdf:Alt></crs:ToneCurveName>"));
    const auto& s = *model.cameraRawSettings;
    // Attribute text is stored with its outer spaces, whereas the RawFileName element below loses
    // its line breaks and indentation.
    EXPECT_EQ(s.cameraProfile, " Adobe Standard ");
    // With mixed content, the text that follows the child replaces what was collected before it,
    // so the two parts are not joined into "beforeafter".
    EXPECT_EQ(s.lookName, "after");
    EXPECT_EQ(s.rawFileName, "IMG_1.CR2");
    // The element has no text outside its CDATA section, so the field stays absent.
    EXPECT_FALSE(s.version);
    // The reference &#x2014; is stored as its UTF-8 form, the three bytes E2 80 94.
    EXPECT_EQ(s.lutName, "Kodak & Fuji \xE2\x80\x94 2");
    EXPECT_FALSE(s.toneCurveName);
}

// Camera Raw and exiftool write each curve as a sequence of "x, y" points.
TEST(XMPParserTests, ToneCurvesAsSequences) {
    XMPMetadata model = parsed(describedPacket(
        "",
        "<crs:ToneCurvePV2012>\n <rdf:Seq>\n  <rdf:li>0, 0</rdf:li>\n  <rdf:li> 128, 140 </rdf:li>\n"
        "  <rdf:li>255, 255</rdf:li>\n </rdf:Seq>\n</crs:ToneCurvePV2012>"
        "<crs:ToneCurvePV2012Red><rdf:Seq><rdf:li>0, 10</rdf:li><rdf:li>255, 245</rdf:li></rdf:Seq>"
        "</crs:ToneCurvePV2012Red>"
        // Items that are not one point each are skipped.
        "<crs:ToneCurve><rdf:Seq><rdf:li>0, 0, 9</rdf:li><rdf:li>x, 1</rdf:li><rdf:li>64,60</rdf:li>"
        "<rdf:li>255, 250</rdf:li></rdf:Seq></crs:ToneCurve>"
        "<crs:ToneCurveRed><rdf:Seq><rdf:li>none</rdf:li></rdf:Seq></crs:ToneCurveRed>"
        // Only a sequence: a bag, or a sequence beside another child, is not a curve.
        "<crs:ToneCurveGreen><rdf:Bag><rdf:li>0, 0</rdf:li></rdf:Bag></crs:ToneCurveGreen>"
        "<crs:ToneCurveBlue><rdf:Seq><rdf:li>0, 0</rdf:li></rdf:Seq><rdf:Seq/></crs:ToneCurveBlue>"
        // Only a curve property takes a sequence.
        "<crs:CameraProfile><rdf:Seq><rdf:li>0, 0</rdf:li></rdf:Seq></crs:CameraProfile>"));
    // value() throws when the record is missing, so the test fails cleanly instead of reading an
    // empty optional.
    const CameraRawSettings& s = model.cameraRawSettings.value();
    using Points = std::vector<ToneCurvePoint>;
    // White space around an item is trimmed, so " 128, 140 " still counts as a point.
    EXPECT_EQ(s.toneCurvePV2012, (Points{{0, 0}, {128, 140}, {255, 255}}));
    EXPECT_EQ(s.toneCurvePV2012Red, (Points{{0, 10}, {255, 245}}));
    // Of four items only the last survives. The first has three numbers, the second has no number
    // before the comma, and "64,60" lacks the space after the comma.
    EXPECT_EQ(s.toneCurve, (Points{{255, 250}}));
    // A sequence without one readable point leaves the field absent, not set to an empty list.
    EXPECT_FALSE(s.toneCurveRed);
    EXPECT_FALSE(s.toneCurveGreen);
    EXPECT_FALSE(s.toneCurveBlue);
    EXPECT_FALSE(s.cameraProfile);

    // A sequence of a nested resource is not the image's curve.
    model = parsed(describedPacket(
        "", "<crs:Look><rdf:Description><crs:ToneCurvePV2012><rdf:Seq><rdf:li>0, 0</rdf:li></rdf:Seq>"
            "</crs:ToneCurvePV2012></rdf:Description></crs:Look>"));
    // Passes whether or not the enclosing crs:Look creates a settings record; what matters is that
    // no curve ends up in it.
    EXPECT_FALSE(model.cameraRawSettings && model.cameraRawSettings->toneCurvePV2012);
}

// Packets from before process 2012: the older names are read, nothing else is made up.
TEST(XMPParserTests, OlderProcessNamesOnly) {
    XMPMetadata model = parsed(describedPacket("crs:ProcessVersion=\"5.7\" crs:Exposure=\"+0.50\" "
                                               "crs:Contrast=\"+25\" crs:Shadows=\"5\" crs:Clarity=\"+10\""));
    const CameraRawSettings& s = model.cameraRawSettings.value();
    // The effective functions fall back to the older names when the 2012 fields are absent, as
    // they are here: crs:Exposure "+0.50" gives 0.5, with the plus sign accepted.
    EXPECT_EQ(s.effectiveExposure(), 0.5);
    EXPECT_EQ(s.effectiveContrast(), 25.0);
    EXPECT_EQ(s.effectiveShadows(), 5.0);
    EXPECT_EQ(s.effectiveClarity(), 10.0);
    // The older values must not be copied into the 2012 fields, or writing the model back would
    // add properties that the packet never had.
    EXPECT_FALSE(s.exposure2012 || s.contrast2012 || s.shadows2012 || s.clarity2012 || s.highlights2012 ||
                 s.brightness || s.texture || s.dehaze);
}

TEST(XMPParserTests, LaterOccurrencesWin) {
    // The element form of a Description wins over its attribute form; a later Description over
    // an earlier one; an unreadable later value clears the field.
    XMPMetadata model = parsed(
        std::string(rdfOpen) +
        "<rdf:Description xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\""
        " xmp:Label=\"Red\" crs:Tint=\"5\" crs:Temperature=\"5000\"><crs:Tint>7</crs:Tint></rdf:Description>"
        "<rdf:Description xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\""
        " xmp:Label=\"Green\" crs:Temperature=\"warm\"/>" +
        rdfClose);
    // The second Description replaces Red with Green. Tint isn't repeated there, so the 7 from the
    // first one's element stays in place.
    EXPECT_EQ(model.basic->label, "Green");
    EXPECT_EQ(model.cameraRawSettings->tint, 7);
    // The later "warm" is not a number. It removes the earlier 5000 instead of leaving it in
    // force.
    EXPECT_FALSE(model.cameraRawSettings->temperature);
}

// Only direct properties of the outer Description belong to the image. The nested ones come later
// in the text, so under the rule that later values win they would replace 15.4 with 10.0 if they
// were taken.
TEST(XMPParserTests, NestedResourcesDoNotOverwriteTheImageSettings) {
    XMPMetadata model = parsed(describedPacket(
        "crs:ProcessVersion=\"15.4\" crs:CameraProfile=\"Camera Neutral\"",
        "<crs:Look><rdf:Description crs:Name=\"Look\">"
        "<crs:Parameters><rdf:Description crs:ProcessVersion=\"10.0\" crs:CameraProfile=\"Adobe Standard\">"
        "<crs:ConvertToGrayscale>True</crs:ConvertToGrayscale></rdf:Description></crs:Parameters>"
        "</rdf:Description></crs:Look>"
        "<crs:Group rdf:parseType=\"Resource\"><crs:Exposure2012>-3</crs:Exposure2012></crs:Group>"
        // Properties after the nested resources are still read.
        "<crs:Tint>4</crs:Tint>"));
    const auto& s = *model.cameraRawSettings;
    EXPECT_EQ(s.processVersion, "15.4");
    EXPECT_EQ(s.cameraProfile, "Camera Neutral");
    EXPECT_FALSE(s.convertToGrayscale);
    // The group has no inner Description, only rdf:parseType="Resource", so looking for nested
    // Description elements alone wouldn't keep the -3 out.
    EXPECT_FALSE(s.exposure2012);
    // Shows that the reader returns to the outer level once both nested resources have closed.
    EXPECT_EQ(s.tint, 4);
}

TEST(XMPParserTests, OneParserServesManyTexts) {
    XMPParser parser;
    // This result is held across the three parses that follow and checked at the end, so it must
    // not share state with the parser.
    auto first = parser.parse(describedPacket("xmp:Rating=\"1\" crs:Tint=\"3\""));
    // The text ends inside a Description within RDF, so the parse stops while the reader is still
    // at that depth.
    EXPECT_FALSE(parser.parse(std::string(rdfOpen) + "<rdf:Description><unclosed>"));
    // A Description outside RDF after a failed parse: the flags of the failure are gone.
    std::string outside = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><Description xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\""
                          " xmp:Rating=\"5\"/></x:xmpmeta>";
    EXPECT_FALSE(parser.parse(outside)->basic);
    auto second = parser.parse(describedPacket("xmp:Rating=\"2\""));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->basic->rating, 1);
    EXPECT_EQ(first->cameraRawSettings->tint, 3);
    EXPECT_EQ(second->basic->rating, 2);
    // The tint of the first packet must not carry over into a later result of the same parser.
    EXPECT_FALSE(second->cameraRawSettings);
}

TEST(XMPParserTests, ParseFile) {
    test::TempDir dir;
    test::writeFile(dir / "a.xmp", describedPacket("xmp:Label=\"Purple\""));
    // The file starts with a UTF-16 mark followed by single-byte text, which is neither valid
    // UTF-8 nor valid UTF-16.
    test::writeFile(dir / "bad.xmp", "\xFF\xFE<x/>");
    XMPParser parser;
    auto model = parser.parseFile(dir / "a.xmp");
    ASSERT_TRUE(model);
    EXPECT_EQ(model->basic->label, "Purple");
    EXPECT_FALSE(parser.parseFile(dir / "bad.xmp"));
    // A missing file gives an empty result, the same answer as for unreadable content, so a caller
    // can't tell the two apart from the result.
    EXPECT_FALSE(parser.parseFile(dir / "missing.xmp"));
}

// The return value says whether the name is known, not whether the value could be used: an empty
// rating still returns true.
TEST(XMPParserTests, ApplyBasicPropertyReportsRecognisedNames) {
    BasicXMPMetadata scratch;
    for (const char* name : {"CreateDate", "modifyDate", "MetadataDate", "CreatorTool", "rating", "Label"}) {
        EXPECT_TRUE(XMPParser::applyBasicProperty(name, "", scratch)) << name;
    }
    // The function expects a local name without its prefix, so "xmp:Rating" is unknown to it.
    // "RATING" fails because only the first letter may change case.
    for (const char* name : {"Nickname", "Format", "RATING", "xmp:Rating"}) {
        EXPECT_FALSE(XMPParser::applyBasicProperty(name, "", scratch)) << name;
    }
    // Text and numbers treat an empty value differently: the label is set to an empty string,
    // while the rating stays absent.
    EXPECT_EQ(scratch.label, "");
    EXPECT_FALSE(scratch.rating);
}

}  // namespace
}  // namespace vt
