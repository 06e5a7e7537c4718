// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/Serialization/XMPSerializer.h"

#include "Metadata/Model/CameraRawPropertyTable.h"
#include "Metadata/Parsing/XMPParser.h"
#include "XMLOutline.h"
#include "XMPSerializationTestModels.h"
#include "XMPTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace vt {
namespace {

using Properties = std::vector<std::pair<std::string, std::string>>;

// Compares unequal to everything, itself included, so it cannot be caught by an equality test.
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

using test::emptyCameraRawSettings;

// Keeps the order in which the serializer lists the properties, so comparing two lists checks the
// order too. The values are in their written form, already escaped.
Properties propertiesOf(const XMPMetadata& metadata) {
    Properties result;
    for (auto& property : XMPSerializer::properties(metadata)) result.emplace_back(property.name, property.value);
    return result;
}

// The Camera Raw properties written for these settings, without the six always written.
Properties crsProperties(const CameraRawSettings& settings) {
    // Neither an asset identifier nor a basic block is set, so everything listed comes from the
    // Camera Raw settings.
    XMPMetadata metadata;
    metadata.cameraRawSettings = settings;
    Properties result;
    for (auto& [name, value] : propertiesOf(metadata)) {
        // A case that changes one of these six cannot be seen through this helper, which is why
        // the grayscale value is checked on its own further down.
        if (name != "crs:Version" && name != "crs:ProcessVersion" && name != "crs:WhiteBalance" &&
            name != "crs:CameraProfile" && name != "crs:ConvertToGrayscale" && name != "crs:HasSettings") {
            result.emplace_back(name, value);
        }
    }
    return result;
}

void expectMatchesGoldenFile(const std::string& text, const std::string& name) {
    std::string expected = test::testData(name);
    // A failure here leaves only this helper; the calling test goes on with its next line.
    ASSERT_FALSE(expected.empty()) << "missing golden file " << name;
    if (text != expected) {
        // The actual text is kept in the scratch folder so that it can be compared with the golden
        // file after the run.
        auto actual = test::scratchRoot() / (name + ".actual");
        test::writeFile(actual, text);
        ADD_FAILURE() << name << " differs; the text written is in " << actual;
    }
}

TEST(XMPSerializerTests, EmptyModelIsTheBareTemplate) {
    // Pins the template to the byte, so even a changed space or line break is noticed here.
    EXPECT_EQ(XMPSerializer::documentTemplate().size(), 542u);
    std::string text = XMPSerializer::serialize(XMPMetadata{});
    expectMatchesGoldenFile(text, "serialized-empty.xmp");
    // The last namespace is followed directly by the closing bracket, which shows that no property
    // was added after it.
    EXPECT_NE(text.find("xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n"), std::string::npos);
    // The own namespace is declared only together with an asset identifier, so the empty model
    // must not carry it.
    EXPECT_EQ(text.find("xmlns:vt"), std::string::npos);
}

TEST(XMPSerializerTests, RecordWithNothingPresentWritesTheSixFixedProperties) {
    XMPMetadata metadata;
    metadata.cameraRawSettings = emptyCameraRawSettings();
    // HasSettings is written as True although this record does not have it set. HasCrop is missing
    // because there is neither the flag nor a crop value.
    EXPECT_EQ(propertiesOf(metadata), (Properties{{"crs:Version", "18.0"},
                                                  {"crs:ProcessVersion", "15.4"},
                                                  {"crs:WhiteBalance", "As Shot"},
                                                  {"crs:CameraProfile", "Embedded"},
                                                  {"crs:ConvertToGrayscale", "False"},
                                                  {"crs:HasSettings", "True"}}));
    expectMatchesGoldenFile(XMPSerializer::serialize(metadata), "serialized-fixed-properties.xmp");
}

TEST(XMPSerializerTests, PacketWithEveryGroupAndValueForm) {
    XMPMetadata metadata;
    // The blank and the line break around the identifier must not reach the packet.
    metadata.vtAssetID = " 3F2504E0-4F89-11D3-9A0C-0305E82C3301\n";
    metadata.basic.emplace();
    metadata.basic->modifyDate = test::utcDate(2024, 3, 5, 14, 7, 9, 250);
    metadata.basic->createDate = test::utcDate(2020, 1, 1);  // never written
    metadata.basic->rating = 4;
    metadata.basic->label = "Red & Blue";
    metadata.tiffOrientation = 6;  // never written
    CameraRawSettings s = emptyCameraRawSettings();
    s.version = "16.3";
    s.exposure = 2.0;  // legacy: written because exposure2012 is absent
    // Halves are rounded away from zero, so this is written as 13; the -62.4 below becomes -62.
    s.contrast2012 = 12.5;
    s.contrast = 40;  // not written: the 2012 member is present
    s.highlights2012 = -62.4;
    s.blacks = -5;
    s.temperature = 5650;
    s.tint = -3;
    s.whiteBalance = "Custom \"warm\"";
    s.clarity2012 = -12.5;
    s.sharpenRadius = 1.2;
    s.lensProfileEnable = true;
    s.lensProfileName = "Canon <EF 50mm>";
    s.perspectiveRotate = -0.333;
    s.cropTop = 0.1;
    s.cropAngle = 2.5;
    s.cropWidth = 4000;  // never written
    s.cropConstrainToWarp = false;
    s.hueAdjustmentAqua = -20;
    s.colorGradeBlending = 50;
    s.cameraProfile = "Adobe Landscape";
    s.autoTone = false;
    s.toneCurvePV2012 = std::vector<ToneCurvePoint>{{0, 0}, {255, 255}};  // never written
    s.preserveHighlights = true;
    s.density = -15;
    s.lutPath = "/LUTs/Kodak & Fuji.cube";
    s.lutDomain = 0;
    // The counterpart of the wheels switch below: a LUT path is set, so being off is worth
    // writing.
    s.lutEnabled = false;
    s.ofxPlugin = "com.example.grain";
    s.ofxParams = "amount=0.5;name=\"Tri-X\"";
    s.ofxEnabled = true;
    s.pbCurve = "0.0000,0.0000;1.0000,1.0000";
    // Exactly at the smallest amount that is written; 0.009 would be left out.
    s.pbStraighten = -0.01;
    s.wheelsEnabled = false;  // no wheels: not written
    s.denoise = true;
    s.rawFileName = "IMG_0001.CR2";
    s.orientation = 6;  // never written
    metadata.cameraRawSettings = s;
    std::string text = XMPSerializer::serialize(metadata);
    expectMatchesGoldenFile(text, "serialized-mixed.xmp");
    // Checked apart from the golden file, because a golden file renewed from broken output would
    // still match it.
    EXPECT_TRUE(test::isWellFormedXML(text));
}

TEST(XMPSerializerTests, ConditionsAndFormsOfSingleProperties) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table cannot capture anything. Each one
        // gets an empty record and sets only what its case is about.
        void (*set)(CameraRawSettings&);
        Properties expected;
    } cases[] = {
        {"exposure 0.5", [](auto& s) { s.exposure2012 = 0.5; }, {{"crs:Exposure2012", "0.50"}}},
        {"exposure 1", [](auto& s) { s.exposure2012 = 1.0; }, {{"crs:Exposure2012", "1"}}},
        {"exposure -0.333", [](auto& s) { s.exposure2012 = -0.333; }, {{"crs:Exposure2012", "-0.33"}}},
        {"legacy exposure", [](auto& s) { s.exposure = 2.0; }, {{"crs:Exposure", "2"}}},
        {"contrast 12.5", [](auto& s) { s.contrast2012 = 12.5; }, {{"crs:Contrast2012", "13"}}},
        {"contrast -12.5", [](auto& s) { s.contrast2012 = -12.5; }, {{"crs:Contrast2012", "-13"}}},
        {"contrast 12.4", [](auto& s) { s.contrast2012 = 12.4; }, {{"crs:Contrast2012", "12"}}},
        {"both highlights",
         [](auto& s) {
             // With both members present the 2012 one wins, and the legacy 30 does not appear at
             // all.
             s.highlights2012 = -10;
             s.highlights = 30;
         },
         {{"crs:Highlights2012", "-10"}}},
        {"HasCrop alone", [](auto& s) { s.hasCrop = true; }, {{"crs:HasCrop", "True"}}},
        {"crop value without HasCrop",
         [](auto& s) { s.cropTop = 0.1; },
         {{"crs:HasCrop", "False"}, {"crs:CropTop", "0.100000"}}},
        {"straighten below a hundredth", [](auto& s) { s.pbStraighten = 0.009; }, {}},
        {"straighten of a hundredth", [](auto& s) { s.pbStraighten = -0.01; }, {{"crs:PBStraighten", "-0.010"}}},
        {"LUT switch without LUT",
         [](auto& s) {
             // An empty path counts as no LUT, so the switch has nothing to refer to and is
             // dropped.
             s.lutEnabled = false;
             s.lutPath = "";
         },
         {}},
        {"LUT switch on", [](auto& s) { s.lutEnabled = true; s.lutName = "Film"; }, {{"crs:PBLUTName", "Film"}}},
        {"LUT switch off with a name",
         [](auto& s) {
             // The name alone is enough to make the switch count, even without a path.
             s.lutEnabled = false;
             s.lutName = "Film";
         },
         {{"crs:PBLUTName", "Film"}, {"crs:PBLUTEnabled", "False"}}},
        {"LUT domain 0", [](auto& s) { s.lutDomain = 0; }, {}},
        {"HSL switch off with curves",
         [](auto& s) {
             s.hslEnabled = false;
             s.pbHSLCurves = "2:0,0.5";
         },
         {{"crs:PBHSLCurves", "2:0,0.5"}, {"crs:PBHSLEnabled", "False"}}},
        {"grayscale", [](auto& s) { s.convertToGrayscale = true; }, {}},
        // A value that is not finite counts as absent: the legacy member takes its row.
        {"exposure NaN",
         [](auto& s) {
             // If the NaN only suppressed its own property, the legacy 2.0 would be lost as well;
             // it has to be treated as absent before the choice between the two members is made.
             s.exposure2012 = notANumber;
             s.exposure = 2.0;
         },
         {{"crs:Exposure", "2"}}},
        {"contrast infinite", [](auto& s) { s.contrast2012 = std::numeric_limits<double>::infinity(); }, {}},
        {"crop NaN", [](auto& s) { s.cropTop = notANumber; }, {}},
        {"straighten NaN", [](auto& s) { s.pbStraighten = notANumber; }, {}},
        {"sharpen radius -inf", [](auto& s) { s.sharpenRadius = -std::numeric_limits<double>::infinity(); }, {}},
        {"contrast past int64", [](auto& s) { s.contrast2012 = -1e19; }, {{"crs:Contrast2012", "-10000000000000000000"}}},
        {"exposure past int64", [](auto& s) { s.exposure2012 = 1e19; }, {{"crs:Exposure2012", "10000000000000000000"}}},
    };
    // The expected forms show the rules for numbers. A whole exposure has no decimals (1) and
    // others have two (0.50, -0.33), while a crop edge has six. The cases of 1e19 lie beyond the
    // largest 64-bit integer, about 9.2e18, so whole numbers must not be formed by converting to
    // that type.
    for (const auto& c : cases) {
        // A new record for each case, so nothing set by one can influence the next.
        CameraRawSettings settings = emptyCameraRawSettings();
        c.set(settings);
        EXPECT_EQ(crsProperties(settings), c.expected) << c.what;
    }
    // The table could only show that grayscale adds no further property, since its own line is
    // filtered out there.
    CameraRawSettings grayscale = emptyCameraRawSettings();
    grayscale.convertToGrayscale = true;
    XMPMetadata metadata;
    metadata.cameraRawSettings = grayscale;
    // Index 4 is the fifth of the fixed properties, after the two versions, the white balance and
    // the camera profile.
    EXPECT_EQ(propertiesOf(metadata)[4], (std::pair<std::string, std::string>{"crs:ConvertToGrayscale", "True"}));
}

TEST(XMPSerializerTests, AssetIdentifierIsTrimmedAndDeclaresTheOwnNamespace) {
    XMPMetadata metadata;
    // An identifier of blanks alone counts as none, so the result equals the empty packet and the
    // namespace is not declared either.
    metadata.vtAssetID = " \t\n ";
    EXPECT_EQ(XMPSerializer::serialize(metadata), XMPSerializer::serialize(XMPMetadata{}));
    // Trimmed first and escaped afterwards: the outer blank and line break go, while the quote and
    // the angle bracket inside become entities.
    metadata.vtAssetID = " A\"B<C\n";
    EXPECT_EQ(propertiesOf(metadata),
              (Properties{{"xmlns:vt", "http://ns.vantrel.app/xmp/1.0/"}, {"vt:AssetID", "A&quot;B&lt;C"}}));
}

TEST(XMPSerializerTests, ParserReadsBackWhatWasWritten) {
    // Exact equality below holds only because the model's values survive rounding, and because it
    // avoids the ones that are never written, such as a LUT domain of 0.
    XMPMetadata metadata = test::representativeXMPModel();
    XMPParser parser;
    auto parsed = parser.parse(XMPSerializer::serialize(metadata));
    ASSERT_TRUE(parsed);
    // The records are compared as a whole, so a property that is written but not read back fails
    // here without being named.
    EXPECT_EQ(parsed->cameraRawSettings, metadata.cameraRawSettings);
    EXPECT_EQ(parsed->basic, metadata.basic);
    EXPECT_EQ(parsed->vtAssetID, metadata.vtAssetID);
}

}  // namespace
}  // namespace vt
