// SPDX-License-Identifier: GPL-3.0-or-later
// Merging into sidecars written by other tools: the result stays well-formed, keeps every
// property the program does not write, and reads back as what was written.
#include "Metadata/Model/CameraRawPropertyTable.h"
#include "Metadata/Model/XMPVocabulary.h"
#include "Metadata/Parsing/XMPParser.h"
#include "Metadata/Serialization/XMPSerializer.h"
#include "Metadata/Serialization/XMPSidecarMerge.h"
#include "XMLOutline.h"
#include "XMPSerializationTestModels.h"
#include "XMPTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace vt {
namespace {

using test::utcDate;

// Everything the serializer can write, and so everything a merge may change.
bool isProgramProperty(const test::ExpandedName& name) {
    if (name.namespaceURI == XMPNamespace::crs) {
        for (const auto* spec : cameraRawPropertiesInWriteOrder()) {
            if (spec->name == name.localName) return true;
        }
        return false;
    }
    if (name.namespaceURI == XMPNamespace::xmp) {
        return name.localName == "ModifyDate" || name.localName == "Rating" || name.localName == "Label";
    }
    return name.namespaceURI == XMPNamespace::vt && name.localName == VantrelProperty::assetID;
}

XMPMetadata parsedXMP(const std::string& text) {
    XMPParser parser;
    auto result = parser.parse(text);
    if (!result) throw std::runtime_error("the parser refuses:\n" + text);
    return *result;
}

std::string mergedRepresentativeModel(const std::string& existing) {
    XMPMetadata model = test::representativeXMPModel();
    auto merged = XMPSidecarMerge::merge(model, XMPSerializer::serialize(model), existing);
    if (!merged) throw std::runtime_error("not mergeable:\n" + existing);
    return *merged;
}

// What the parser must read from a merged sidecar: the model's values for what the model
// writes, nothing for the owned properties it does not write, and the sidecar's own values
// for everything else.
XMPMetadata expectedAfterMerge(const XMPMetadata& model, const std::string& original, const std::string& merged) {
    XMPMetadata expected = parsedXMP(original);
    const std::string packet = XMPSerializer::serialize(model);
    CameraRawSettings settings = expected.cameraRawSettings.value_or(CameraRawSettings{});
    const CameraRawSettings parserDefaults;
    for (const auto& spec : cameraRawPropertyTable()) {
        if (!spec.readFromPacket) continue;
        bool written = packet.find(" crs:" + std::string(spec.name) + "=\"") != std::string::npos;
        std::visit(
            [&](auto field) {
                if (written) {
                    settings.*field = (*model.cameraRawSettings).*field;
                } else if (spec.mergeOwned) {
                    settings.*field = parserDefaults.*field;
                }
            },
            spec.field);
    }
    expected.cameraRawSettings = settings;
    BasicXMPMetadata basic = expected.basic.value_or(BasicXMPMetadata{});
    basic.modifyDate = model.basic->modifyDate;
    basic.rating = model.basic->rating;
    basic.label = model.basic->label;
    expected.basic = basic;
    expected.vtAssetID = model.vtAssetID;
    expected.rawXML = merged;
    return expected;
}

TEST(XMPSidecarMergeFileTests, EveryForeignPropertySurvivesAndTheWrittenOnesReadBack) {
    const std::filesystem::path data = VT_TEST_DATA_DIR;
    const std::filesystem::path fixtures = test::fixturesDir();
    const std::filesystem::path sidecars[] = {
        data / "exiftool-sidecar.xmp",  // one Description per namespace, element form
        data / "exiv2-sidecar.xmp",     // the same with padding
        data / "camera-raw-attributes.xmp",  // attribute form with nested look parameters
        fixtures / "exiftool-12.57/XMP.xmp",   // "xap" prefix for XMP basic, attribute form
        fixtures / "exiftool-12.57/XMP3.xmp",  // declarations on rdf:RDF, nested Descriptions
        fixtures / "exiftool-12.57/XMP4.xmp",
        fixtures / "exiftool-12.57/PLUS.xmp",
        fixtures / "exiv2-0.27.6/StaffPhotographer-Example.xmp",
        fixtures / "exiv2-0.27.6/BlueSquare.xmp",
        fixtures / "gdk-pixbuf-2.42.10/test.xmp",
    };
    const XMPMetadata model = test::representativeXMPModel();
    for (const auto& path : sidecars) {
        SCOPED_TRACE(path.string());
        std::string original = test::readFile(path);
        ASSERT_FALSE(original.empty());
        std::string merged = mergedRepresentativeModel(original);

        auto before = test::xmlOutline(original, isProgramProperty);
        auto after = test::xmlOutline(merged, isProgramProperty);
        ASSERT_TRUE(before);
        ASSERT_TRUE(after) << "not well-formed:\n" << merged;
        EXPECT_EQ(*after, *before);

        EXPECT_EQ(parsedXMP(merged), expectedAfterMerge(model, original, merged));
        // A second write of the same model changes nothing.
        EXPECT_EQ(mergedRepresentativeModel(merged), merged);
    }
}

// The values `exiftool -j` reports for the merged exiftool and exiv2 sidecars, as the parser
// reads them.
TEST(XMPSidecarMergeFileTests, ExifToolSidecarReadsAsExifToolReportsIt) {
    XMPMetadata result = parsedXMP(mergedRepresentativeModel(test::testData("exiftool-sidecar.xmp")));
    const CameraRawSettings& s = result.cameraRawSettings.value();
    EXPECT_EQ(s.exposure2012, 1.25);
    EXPECT_EQ(s.contrast2012, -8);
    EXPECT_EQ(s.temperature, 5650);
    EXPECT_EQ(s.cropTop, 0.052);
    EXPECT_EQ(s.version, "16.3");
    EXPECT_EQ(s.cameraProfile, "Adobe Landscape");
    EXPECT_EQ(s.lutPath, "/home/ada/LUTs/Kodak & Fuji <v2> \"new\"\t'x'.cube");
    EXPECT_EQ(s.ofxParams, "amount=0.5;name=Tri%3BX,400\nsecond line");
    EXPECT_EQ(s.pbStraighten, -1.5);
    EXPECT_EQ(result.basic->rating, 3);
    EXPECT_EQ(result.basic->label, "Rosso & \"Blu\"");
    EXPECT_EQ(result.basic->modifyDate, utcDate(2024, 5, 17, 9, 41, 7, 120));
    EXPECT_EQ(result.vtAssetID, "9C0E4F7A-1B2C-4D3E-8F90-A1B2C3D4E5F6");
    // Kept as the other tool wrote them.
    EXPECT_EQ(result.basic->createDate, utcDate(2024, 3, 1, 9, 20, 30, 500));
    EXPECT_EQ(result.basic->metadataDate, utcDate(2024, 3, 2, 8));
    EXPECT_EQ(result.basic->creatorTool, "Vantrel test");
    EXPECT_EQ(result.tiffOrientation, 6);
    EXPECT_EQ(result.photoshop->credit, "Example Press");
    EXPECT_EQ(result.photoshop->iccProfile, "Display P3");
    EXPECT_EQ(result.iptc->location, "Porto Antico");
}

TEST(XMPSidecarMergeFileTests, Exiv2SidecarReadsAsExifToolReportsIt) {
    XMPMetadata result = parsedXMP(mergedRepresentativeModel(test::testData("exiv2-sidecar.xmp")));
    const CameraRawSettings& s = result.cameraRawSettings.value();
    EXPECT_EQ(s.exposure2012, 1.25);
    EXPECT_EQ(s.highlights2012, -62);
    EXPECT_EQ(s.convertToGrayscale, false);
    EXPECT_EQ(s.lookName, "Adobe Vivid");
    EXPECT_EQ(s.pbCurve, "0.0000,0.0000;0.2500,0.2000;1.0000,1.0000");
    EXPECT_EQ(result.basic->rating, 3);
    EXPECT_EQ(result.basic->label, "Rosso & \"Blu\"");
    EXPECT_EQ(result.vtAssetID, "9C0E4F7A-1B2C-4D3E-8F90-A1B2C3D4E5F6");
    EXPECT_EQ(result.basic->metadataDate, utcDate(2023, 11, 5, 22, 45, 12, 250));
    EXPECT_EQ(result.basic->creatorTool, "exiv2 0.27.6");
    EXPECT_EQ(result.tiffOrientation, 8);
    EXPECT_EQ(result.photoshop->credit, "Example Agency");
    EXPECT_EQ(result.photoshop->iccProfile, "sRGB IEC61966-2.1");
    EXPECT_EQ(result.iptc->location, "Capo Mele");
}

}  // namespace
}  // namespace vt
