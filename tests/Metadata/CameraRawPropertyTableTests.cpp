// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/Model/CameraRawPropertyTable.h"

#include "Metadata/Model/XMPVocabulary.h"
#include "Metadata/Parsing/XMPParser.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace vt {
namespace {

using Kind = std::size_t;  // index of the field variant
// These numbers must follow the order of the alternatives in the field variant, because they are
// compared with field.index() and serve as the keys of readProperties. If an alternative were
// inserted or moved, the names would be looked up under the wrong kind.
constexpr Kind text = 0, boolean = 1, optionalBoolean = 2, decimal = 3, integer = 4, points = 5;

// The properties the parser reads, by value kind.
const std::map<Kind, std::set<std::string>> readProperties = {
    {text, {"Version", "ProcessVersion", "WhiteBalance", "ToneCurveName", "CameraProfile", "LookName", "RawFileName",
            "PBLUTPath", "PBLUTName", "PBOFXPlugin", "PBOFXParams", "PBCurve", "PBColorWheels", "PBHSLCurves"}},
    {boolean, {"HasSettings", "HasCrop"}},
    {optionalBoolean, {"ConvertToGrayscale", "PBPreserveHighlights", "PBPreserveColors", "PBPrintSimulation",
                       "PBLUTEnabled", "PBColorWheelsEnabled", "PBHSLEnabled", "PBOFXEnabled", "PBCMYKSimulation",
                       "PBDenoise"}},
    {decimal, {"Exposure", "Exposure2012", "Contrast", "Contrast2012", "Highlights", "Highlights2012", "Shadows",
               "Shadows2012", "Whites", "Whites2012", "Blacks", "Blacks2012", "Brightness", "Clarity", "Clarity2012",
               "Dehaze", "Texture", "CropTop", "CropLeft", "CropBottom", "CropRight", "CropAngle", "CropWidth",
               "CropHeight", "SharpenRadius", "PBStraighten"}},
    {integer, {"Temperature", "Tint", "Saturation", "Vibrance", "CropUnits", "Sharpness", "SharpenDetail",
               "SharpenEdgeMasking", "LuminanceSmoothing", "ColorNoiseReduction", "VignetteAmount",
               "VignetteMidpoint", "ChromaticAberrationR", "ChromaticAberrationB", "LookAmount", "GrainAmount",
               "PBDensity", "PBSaturationSmart", "PBSaturationLab", "PBDensitySmart", "PBContrast2", "PBContrast3",
               "PBContrast4", "PBLUTDomain"}},
    {points, {"ToneCurve", "ToneCurveRed", "ToneCurveGreen", "ToneCurveBlue", "ToneCurvePV2012",
              "ToneCurvePV2012Red", "ToneCurvePV2012Green", "ToneCurvePV2012Blue"}},
};

// The Camera Raw properties an in-place merge may delete: never the older names, which
// programs developing under an older process version read.
const std::set<std::string> mergeOwnedNames = {
    "Version", "ProcessVersion", "HasSettings", "RawFileName", "WhiteBalance", "ConvertToGrayscale",
    "Exposure2012", "Contrast2012", "Shadows2012", "Clarity2012", "Brightness",
    "Texture", "Dehaze", "Temperature", "Tint", "Saturation", "Vibrance", "HasCrop", "CropTop", "CropLeft",
    "CropBottom", "CropRight", "CropAngle", "Sharpness", "SharpenRadius", "SharpenDetail", "SharpenEdgeMasking",
    "LuminanceSmoothing", "ColorNoiseReduction", "ChromaticAberrationR", "ChromaticAberrationB", "VignetteAmount",
    "VignetteMidpoint", "GrainAmount", "CameraProfile", "LookName", "LookAmount", "PBPreserveHighlights",
    "PBPreserveColors", "PBPrintSimulation", "PBCMYKSimulation", "PBDenoise", "PBDensity", "PBDensitySmart",
    "PBSaturationSmart", "PBSaturationLab", "PBContrast2", "PBContrast3", "PBContrast4", "PBLUTPath", "PBLUTName",
    "PBLUTDomain", "PBLUTEnabled", "PBOFXPlugin", "PBOFXParams", "PBOFXEnabled", "PBCurve", "PBStraighten",
    "PBColorWheels", "PBColorWheelsEnabled", "PBHSLCurves", "PBHSLEnabled"};

TEST(CameraRawPropertyTableTests, OneRowPerFieldCoveringTheVocabulary) {
    auto table = cameraRawPropertyTable();
    // An assertion rather than an expectation, so a table of another size stops the test before
    // the row checks. The row number used for Orientation in the next test also depends on the
    // layout of the table.
    ASSERT_EQ(table.size(), 164u);
    std::set<std::string_view> names;
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_TRUE(names.insert(table[i].name).second) << table[i].name;
        // Each row's field is compared with those of all earlier rows, so two names mapped to the
        // same field are caught. Fields of different kinds differ already by variant index; a
        // clash needs two rows of one kind.
        for (std::size_t j = 0; j < i; ++j) EXPECT_NE(table[i].field, table[j].field) << table[i].name;
    }
    for (auto name : CameraRawProperty::all) EXPECT_TRUE(names.contains(name)) << name;
    // Every other row is one of the program's own properties.
    for (auto name : names) {
        // With the loop above, this checks both directions: no vocabulary name lacks a row, and a
        // row outside the vocabulary must carry the PB prefix.
        bool inVocabulary = std::find(CameraRawProperty::all.begin(), CameraRawProperty::all.end(), name) !=
                            CameraRawProperty::all.end();
        EXPECT_TRUE(inVocabulary || name.starts_with("PB")) << name;
    }
}

TEST(CameraRawPropertyTableTests, ReadPropertiesAndTheirKinds) {
    std::size_t read = 0;
    for (const auto& spec : cameraRawPropertyTable()) {
        std::string name(spec.name);
        // The name is looked up under the kind of the row's own field, so a wrong kind shows as
        // well. If Tint had a decimal field, the decimal set would not contain it, expected would
        // be false, and a row marked as read would fail. A kind without an entry makes at() throw.
        bool expected = readProperties.at(spec.field.index()).contains(name);
        EXPECT_EQ(spec.readFromPacket, expected) << name;
        EXPECT_EQ(XMPParser::isCameraRawPropertyName(name), expected) << name;
        // The alternate spelling must be accepted exactly when the main name is, so a row that is
        // not read is refused in both spellings.
        EXPECT_EQ(XMPParser::isCameraRawPropertyName(spec.alternateName()), expected) << spec.alternateName();
        if (spec.readFromPacket) ++read;
    }
    // 14 text, 2 boolean, 10 optional boolean, 26 decimal, 24 integer and 8 point names make 84.
    // The loop visits table rows alone, so this total is what reveals a listed name that has no
    // row.
    EXPECT_EQ(read, 84u);
    // Kinds the parser reads also hold for the fields it never reads.
    EXPECT_EQ(cameraRawPropertyTable()[117].name, "Orientation");
    // Orientation is absent from readProperties, so the loop above says nothing about its kind.
    // The index 117 is a fixed position: a row added before it moves Orientation, and both checks
    // must move along.
    EXPECT_EQ(cameraRawPropertyTable()[117].field.index(), integer);
}

// The alternate spelling lowers the first letter, or the whole PB prefix: Exposure2012 gives
// exposure2012 and PBDensity gives pbDensity. Half-lowered prefixes and other changes of case are
// refused. Orientation is refused although it has a row, because the parser does not read it.
TEST(CameraRawPropertyTableTests, AlternateSpellings) {
    struct Case {
        const char* name;
        bool recognised;
    } cases[] = {{"exposure2012", true}, {"pbDensity", true}, {"pbLUTPath", true}, {"hasSettings", true},
                 {"EXPOSURE2012", false}, {"PbDensity", false}, {"pBDensity", false}, {"lUTPath", false},
                 {"Orientation", false}, {"HueAdjustmentRed", false}, {"toneCurvePV2012Red", true}, {"", false}};
    for (const auto& c : cases) EXPECT_EQ(XMPParser::isCameraRawPropertyName(c.name), c.recognised) << c.name;
}

TEST(CameraRawPropertyTableTests, WriteOrderAndMergeOwnership) {
    auto ordered = cameraRawPropertiesInWriteOrder();
    // The list has 151 entries against 164 table rows, so not every property takes part in
    // writing.
    EXPECT_EQ(ordered.size(), 151u);
    std::set<int> rows;
    for (std::size_t i = 0; i < ordered.size(); ++i) {
        rows.insert(ordered[i]->writeRow);
        if (i > 0) {
            // Equal neighbours are allowed, because 151 entries share 144 row numbers; a strict
            // comparison would fail.
            EXPECT_LE(ordered[i - 1]->writeRow, ordered[i]->writeRow);
        }
    }
    // 144 distinct integers with a smallest of 1 and a largest of 144 leave no gap in the
    // numbering.
    EXPECT_EQ(rows.size(), 144u);
    EXPECT_EQ(*rows.begin(), 1);
    EXPECT_EQ(*rows.rbegin(), 144);
    EXPECT_EQ(ordered.front()->name, "Version");
    // The 2012 name comes directly before its older counterpart.
    EXPECT_EQ(ordered[2]->name, "Exposure2012");
    EXPECT_EQ(ordered[3]->name, "Exposure");
    EXPECT_EQ(ordered.back()->name, "HasSettings");

    std::set<std::string> owned;
    for (const auto& spec : cameraRawPropertyTable()) {
        if (spec.mergeOwned) owned.emplace(spec.name);
    }
    // Comparing whole sets catches a name that gained ownership as well as one that lost it, so a
    // change to the flag needs the same change in mergeOwnedNames.
    EXPECT_EQ(owned, mergeOwnedNames);
}

}  // namespace
}  // namespace vt
