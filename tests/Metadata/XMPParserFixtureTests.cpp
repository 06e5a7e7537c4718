// SPDX-License-Identifier: GPL-3.0-or-later
// Packets written by real tools parse to the values `exiftool -j` reports for them, within
// what the parser reads (simple properties of the known namespaces).
#include "Metadata/Parsing/XMPParser.h"

#include "XMPTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vt {
namespace {

using test::utcDate;
using Strings = std::vector<std::string>;

// Throws (a test failure) when the text does not parse, so that no test reads on.
XMPMetadata parsedText(const std::string& text) {
    XMPParser parser;
    return parser.parse(text).value();
}

// An empty text is treated as a missing fixture and reported by name, instead of surfacing as a
// parse failure.
XMPMetadata parsedFixture(const std::string& relativePath) {
    std::string text = test::readFile(test::fixturesDir() / relativePath);
    if (text.empty()) throw std::runtime_error("missing fixture " + relativePath);
    return parsedText(text);
}

TEST(XMPParserFixtureTests, LightroomPacketEmbeddedInAJPEG) {
    // The creation date carries no zone, so its value would otherwise depend on the machine's.
    // Summer time (UTC+2) still held on 27 October 2018: 13:27:23.530 local time is 11:27:23.530
    // UTC.
    test::ScopedTimeZone zone(test::centralEuropeanTime);
    auto packet = test::jpegXMPPacket(test::readFile(test::fixturesDir() / "pillow-9.4.0/xmp_test.jpg"));
    // Fatal, since the packet is dereferenced next.
    ASSERT_TRUE(packet);
    XMPMetadata model = parsedText(*packet);

    // Comparing whole structs makes the test strict both ways: a field set here must be read with
    // this value, and one left unset must not turn up in the result. Properties that are 0 are
    // listed as well, since they were read and are not gaps.
    CameraRawSettings expected;
    expected.rawFileName = "IMG_0918.CR2";
    expected.version = "10.4";
    expected.processVersion = "10.0";
    expected.whiteBalance = "As Shot";
    expected.temperature = 4900;
    expected.tint = 0;
    expected.saturation = -1;
    expected.sharpness = 40;
    expected.luminanceSmoothing = 0;
    expected.colorNoiseReduction = 25;
    expected.vignetteAmount = 0;
    expected.vibrance = 12;
    expected.sharpenRadius = 1.0;
    expected.sharpenDetail = 25;
    expected.sharpenEdgeMasking = 0;
    expected.grainAmount = 0;
    expected.exposure2012 = -0.61;
    expected.contrast2012 = -24;
    expected.highlights2012 = -44;
    expected.shadows2012 = 1;
    expected.whites2012 = 28;
    expected.blacks2012 = -21;
    expected.clarity2012 = 15;
    expected.dehaze = 10;
    expected.convertToGrayscale = false;
    expected.toneCurveName = "Linear";
    expected.cameraProfile = "Adobe Standard";
    expected.hasSettings = true;
    expected.cropTop = 0.085964;
    expected.cropLeft = 0;
    expected.cropBottom = 0.889903;
    expected.cropRight = 1;
    expected.cropAngle = 0;
    expected.hasCrop = true;
    // The eight curves, each written as a sequence of points.
    const std::vector<ToneCurvePoint> linear = {{0, 0}, {255, 255}};
    // Pointers to members let one loop set all eight curve fields to the same straight line.
    for (auto curve : {&CameraRawSettings::toneCurve, &CameraRawSettings::toneCurveRed,
                       &CameraRawSettings::toneCurveGreen, &CameraRawSettings::toneCurveBlue,
                       &CameraRawSettings::toneCurvePV2012, &CameraRawSettings::toneCurvePV2012Red,
                       &CameraRawSettings::toneCurvePV2012Green, &CameraRawSettings::toneCurvePV2012Blue}) {
        expected.*curve = linear;
    }
    // Everything else, the look's own parameters included, stays absent.
    EXPECT_EQ(model.cameraRawSettings, expected);
    // The width is 1 - 0, so 100%; the height is 0.889903 - 0.085964 = 0.803939, shown as 80%. An
    // angle of 0 adds no rotation to the text.
    EXPECT_EQ(model.cameraRawSettings->cropSummary(), "100% × 80%");

    BasicXMPMetadata basic;
    basic.modifyDate = utcDate(2018, 10, 27, 21, 20, 29);
    basic.createDate = utcDate(2018, 10, 27, 11, 27, 23, 530);  // no zone: local (summer) time
    basic.creatorTool = "Adobe Photoshop Lightroom Classic 7.4 (Macintosh)";
    basic.metadataDate = utcDate(2018, 10, 27, 21, 20, 29);
    EXPECT_EQ(model.basic, basic);
    EXPECT_EQ(model.metadataDate, basic.metadataDate);
    // An empty struct is not the same as none: the namespace was met, but without a property that
    // the model keeps.
    EXPECT_EQ(model.photoshop, PhotoshopMetadata{});     // only photoshop:DateCreated
    EXPECT_EQ(model.dublinCore, DublinCoreMetadata{});  // only dc:format
    EXPECT_FALSE(model.iptc || model.tiffOrientation || model.vtAssetID);
    // The model keeps the packet's text byte for byte beside the parsed values.
    EXPECT_EQ(model.rawXML, *packet);
}

TEST(XMPParserFixtureTests, ExifToolSidecarOneDescriptionPerNamespace) {
    // Each namespace sits in a Description of its own, so values from several Descriptions must
    // end up in one model.
    XMPMetadata model = parsedText(test::testData("exiftool-sidecar.xmp"));

    CameraRawSettings crs;
    crs.cameraProfile = "Adobe Standard";
    crs.contrast2012 = -12;
    crs.convertToGrayscale = false;
    crs.cropAngle = -1.25;
    crs.cropBottom = 0.9;
    crs.cropLeft = 0.05;
    crs.cropRight = 0.95;
    crs.cropTop = 0.1;
    crs.exposure2012 = 0.35;
    crs.hasCrop = true;
    crs.hasSettings = true;
    // The curve stays the text it was written as; the parser does not split it into points as it
    // does with toneCurvePV2012.
    crs.pbCurve = "0.0000,0.0000;0.5000,0.6000;1.0000,1.0000";
    crs.density = -15;
    // XML text has to write the & as an entity, so this value shows that entities are decoded.
    crs.lutPath = "/home/me/LUTs/Fuji & Co.cube";
    crs.preserveHighlights = false;
    crs.processVersion = "11.0";
    crs.shadows2012 = 25;
    crs.sharpenRadius = 1.2;
    crs.temperature = 5200;
    crs.tint = 7;
    crs.version = "15.4";
    crs.vibrance = 10;
    crs.whiteBalance = "Custom";
    // The middle point has different coordinates, so a swap of the two would show; the end points
    // alone would hide it.
    crs.toneCurvePV2012 = std::vector<ToneCurvePoint>{{0, 0}, {128, 140}, {255, 255}};
    EXPECT_EQ(model.cameraRawSettings, crs);

    BasicXMPMetadata basic;
    // The last argument is milliseconds: the fraction of a second survives parsing.
    basic.createDate = utcDate(2024, 3, 1, 9, 20, 30, 500);
    basic.creatorTool = "Vantrel test";
    basic.label = "Green";
    basic.metadataDate = utcDate(2024, 3, 2, 8);
    basic.modifyDate = utcDate(2024, 3, 2, 8);
    basic.rating = 4;
    EXPECT_EQ(model.basic, basic);
    // The metadata date is found both on the model and within basic, and the two must agree.
    EXPECT_EQ(model.metadataDate, basic.metadataDate);

    PhotoshopMetadata photoshop;
    // The mode is kept as text, although it looks like a number.
    photoshop.colorMode = "3";
    photoshop.credit = "Example Press";
    photoshop.iccProfile = "Display P3";
    photoshop.source = "Film scan";
    EXPECT_EQ(model.photoshop, photoshop);

    IPTCMetadata iptc;
    iptc.location = "Porto Antico";
    EXPECT_EQ(model.iptc, iptc);

    // Title, rights, creator and subject are written as alternatives, sequences and bags.
    EXPECT_FALSE(model.dublinCore);
    EXPECT_EQ(model.tiffOrientation, 6);
    EXPECT_EQ(model.vtAssetID, "3F2504E0-4F89-11D3-9A0C-0305E82C3301");
}

TEST(XMPParserFixtureTests, Exiv2SidecarOneDescriptionPerNamespace) {
    XMPMetadata model = parsedText(test::testData("exiv2-sidecar.xmp"));

    CameraRawSettings crs;
    crs.version = "15.4";
    crs.processVersion = "11.0";
    crs.hasSettings = true;
    // Settings without a crop: hasCrop is expected to be false, and no crop edge or angle may turn
    // up.
    crs.hasCrop = false;
    crs.exposure2012 = -0.75;
    crs.highlights2012 = -40;
    crs.whites2012 = 15;
    crs.texture = 8;
    crs.temperature = 6100;
    crs.tint = -3;
    crs.saturation = 5;
    crs.whiteBalance = "As Shot";
    crs.grainAmount = 20;
    crs.lookName = "Adobe Vivid";
    crs.lookAmount = 80;
    crs.convertToGrayscale = true;
    crs.toneCurvePV2012 = std::vector<ToneCurvePoint>{{0, 0}, {64, 50}, {255, 255}};
    EXPECT_EQ(model.cameraRawSettings, crs);

    BasicXMPMetadata basic;
    basic.rating = 2;
    basic.label = "Purple";
    basic.modifyDate = utcDate(2023, 11, 5, 22, 45, 12);
    // The two dates lie only 250 ms apart, so mixing them up or dropping the fraction would fail
    // the comparison.
    basic.metadataDate = utcDate(2023, 11, 5, 22, 45, 12, 250);
    basic.creatorTool = "exiv2 0.27.6";
    EXPECT_EQ(model.basic, basic);

    PhotoshopMetadata photoshop;
    photoshop.credit = "Example Agency";
    photoshop.iccProfile = "sRGB IEC61966-2.1";
    photoshop.colorMode = "3";
    EXPECT_EQ(model.photoshop, photoshop);
    // Only the location is compared here; iptc has to be present for it to be read.
    EXPECT_EQ(model.iptc->location, "Capo Mele");
    EXPECT_FALSE(model.dublinCore);
    EXPECT_EQ(model.tiffOrientation, 8);
    EXPECT_EQ(model.vtAssetID, "b7e1c2d4-0000-4a5b-9c3d-112233445566");
}

TEST(XMPParserFixtureTests, CameraRawStyleAttributes) {
    XMPMetadata model = parsedText(test::testData("camera-raw-attributes.xmp"));

    CameraRawSettings crs;
    crs.version = "16.3";
    crs.processVersion = "15.4";
    crs.whiteBalance = "Custom";
    crs.temperature = 5650;
    crs.tint = 12;
    crs.exposure2012 = 1.25;
    crs.contrast2012 = -8;
    crs.highlights2012 = -62;
    crs.shadows2012 = 35;
    crs.whites2012 = 10;
    crs.blacks2012 = -5;
    crs.texture = 14;
    crs.clarity2012 = 20;
    crs.dehaze = 6;
    crs.vibrance = 18;
    crs.saturation = -4;
    crs.sharpenRadius = 1.2;
    crs.grainAmount = 25;
    crs.hasCrop = true;
    crs.cropTop = 0.052;
    crs.cropLeft = 0.1;
    crs.cropBottom = 0.948;
    crs.cropRight = 0.9;
    crs.cropAngle = 2.5;
    crs.cameraProfile = "Adobe Landscape";
    crs.convertToGrayscale = false;
    crs.preserveHighlights = false;
    crs.density = 22;
    crs.saturationSmart = -10;
    crs.lutPath = "/home/ada/LUTs/Kodak & Fuji.cube";
    crs.lutName = "Kodak & Fuji";
    crs.lutDomain = 2;
    crs.lutEnabled = false;
    crs.ofxPlugin = "com.example.filmgrain";
    // Percent escapes are not decoded: %3B is an encoded semicolon, and decoding it here would
    // make it look like the separator between parameters.
    crs.ofxParams = "amount=0.5;name=Tri%3BX,400";
    crs.pbCurve = "0.0000,0.0000;0.2500,0.2000;0.7500,0.8200;1.0000,1.0000";
    crs.pbStraighten = -1.235;
    // Sixteen numbers kept as one string; the two adjacent literals form a single one, joined at
    // the comma that ends the first.
    crs.pbColorWheels =
        "0.0100,0.0000,0.0000,-0.0200,0.0000,0.0300,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,1.0000,1.0000,1.0000,"
        "1.0000";
    crs.pbHSLCurves = "2:0.0000,0.5000|0.4000,0.6500|1.0000,0.5000";
    crs.cmykSimulation = true;
    crs.hasSettings = true;
    crs.denoise = true;  // element form after the nested look
    crs.toneCurvePV2012 = std::vector<ToneCurvePoint>{{0, 0}, {255, 255}};
    // The look's own version, profile, grayscale switch and exposure stay out.
    EXPECT_EQ(model.cameraRawSettings, crs);
    // Percentages are cut off, not rounded: the height 0.948 - 0.052 = 0.896 gives 89%. The width
    // is 0.9 - 0.1 = 0.8, and the angle, being nonzero, is added.
    EXPECT_EQ(model.cameraRawSettings->cropSummary(), "80% × 89%, rotated 2.5°");

    BasicXMPMetadata basic;
    basic.modifyDate = utcDate(2024, 5, 17, 9, 41, 7, 120);
    basic.rating = 5;
    basic.label = "Red";
    EXPECT_EQ(model.basic, basic);
    // This packet gives no metadata date, so neither basic nor the model has one.
    EXPECT_FALSE(model.metadataDate);
    EXPECT_EQ(model.tiffOrientation, 3);
    EXPECT_EQ(model.vtAssetID, "9C0E4F7A-1B2C-4D3E-8F90-A1B2C3D4E5F6");  // exiftool keeps the spaces
    EXPECT_FALSE(model.dublinCore);
}

TEST(XMPParserFixtureTests, ThirdPartySidecars) {
    {
        // Attributes under the older "xap" prefix are XMP basic all the same.
        XMPMetadata model = parsedFixture("exiftool-12.57/XMP.xmp");
        BasicXMPMetadata basic;
        basic.createDate = utcDate(2005, 11, 21, 16, 7, 14);
        basic.modifyDate = utcDate(2005, 11, 21, 16, 7, 14);
        basic.metadataDate = utcDate(2005, 11, 21, 16, 11, 31);
        basic.creatorTool = "Adobe Photoshop CS2 Windows";
        basic.rating = 1;
        EXPECT_EQ(model.basic, basic);
        // A packet without camera raw properties leaves cameraRawSettings unset, instead of giving
        // a struct with nothing in it.
        EXPECT_FALSE(model.cameraRawSettings);
        EXPECT_EQ(model.tiffOrientation, 1);
        PhotoshopMetadata photoshop;
        photoshop.colorMode = "3";
        photoshop.iccProfile = "sRGB IEC61966-2.1";
        EXPECT_EQ(model.photoshop, photoshop);
    }
    {
        XMPMetadata model = parsedFixture("exiftool-12.57/PLUS.xmp");
        BasicXMPMetadata basic;
        basic.creatorTool = "Adobe Photoshop CS5 Windows";
        // A rating of 0 counts as a rating that was read, not as a missing one.
        basic.rating = 0;
        basic.metadataDate = utcDate(2016, 5, 18, 17, 54, 1);
        EXPECT_EQ(model.basic, basic);
        PhotoshopMetadata photoshop;
        photoshop.colorMode = "3";
        photoshop.iccProfile = "Adobe RGB (1998)";
        EXPECT_EQ(model.photoshop, photoshop);
        EXPECT_EQ(model.dublinCore, DublinCoreMetadata{});  // dc:format only; the rest are arrays
    }
    {
        // Nonstandard prefixes for IPTC Core and Dublin Core are read through their URIs.
        XMPMetadata model = parsedFixture("exiftool-12.57/XMP3.xmp");
        // Present but empty: the namespace is there, yet none of its properties is one the parser
        // could take.
        EXPECT_EQ(model.iptc, IPTCMetadata{});
        // Fatal, because the title is read through it next.
        ASSERT_TRUE(model.dublinCore);
        EXPECT_EQ(model.dublinCore->title, "ExifTool common node, nonstandard namespace prefix, and bad list type tests");
    }
    {
        XMPMetadata model = parsedFixture("exiv2-0.27.6/BlueSquare.xmp");
        BasicXMPMetadata basic;
        basic.creatorTool = "Adobe Photoshop CS2 Macintosh";
        basic.createDate = utcDate(2005, 9, 7, 22, 7, 40);
        basic.modifyDate = utcDate(2005, 9, 7, 22, 9, 51);
        basic.metadataDate = utcDate(2006, 4, 10, 20, 37, 10);
        EXPECT_EQ(model.basic, basic);
        EXPECT_EQ(model.metadataDate, basic.metadataDate);
        EXPECT_EQ(model.tiffOrientation, 1);
        EXPECT_EQ(model.dublinCore, DublinCoreMetadata{}) << "the title is a language alternative";
    }
    {
        XMPMetadata model = parsedFixture("exiv2-0.27.6/StaffPhotographer-Example.xmp");
        PhotoshopMetadata photoshop;
        photoshop.credit = "Big Newspaper";
        photoshop.source = "John Doe / Big Newspaper";
        photoshop.iccProfile = "sRGB IEC61966-2.1";
        photoshop.colorMode = "3";
        EXPECT_EQ(model.photoshop, photoshop);
        IPTCMetadata iptc;
        iptc.location = "Moore family farm";  // attributes of nested structures stay out
        EXPECT_EQ(model.iptc, iptc);
    }
    {
        BasicXMPMetadata basic;
        basic.creatorTool = "PyGIF";
        // The temporary model lives until the end of the full expression, so its member can be
        // compared directly.
        EXPECT_EQ(parsedFixture("gdk-pixbuf-2.42.10/test.xmp").basic, basic);
    }
    // A control character in its packet header makes this one malformed XML.
    std::string malformed = test::readFile(test::fixturesDir() / "exiftool-12.57/XMP2.xmp");
    // An empty text would fail to parse as well, so without this check a missing fixture would
    // pass for a malformed one.
    ASSERT_FALSE(malformed.empty());
    XMPParser parser;
    // Bad XML is reported through the result of parse, which is why this test calls it directly:
    // parsedText would throw on value().
    EXPECT_FALSE(parser.parse(malformed));
}

}  // namespace
}  // namespace vt
