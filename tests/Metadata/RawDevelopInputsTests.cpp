// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/RenderInputs/RawDevelopInputs.h"

#include "Metadata/Model/RawCropRectJSON.h"
#include "Metadata/RenderInputs/RawColorProfiles.h"
#include "Metadata/ExifTestSupport.h"
#include "Metadata/SidecarTestSupport.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

// Checks how Camera Raw settings become the inputs of a raw develop render. Most cases fill a
// settings struct, convert it with initFromXMP and compare the result field by field; the load
// case starts from image files with sidecars beside them instead. This helper defines the neutral
// result that both routes must give when there is nothing to apply: zero values, the full-frame
// crop, absent optionals and the enable switches on. The last case covers the JSON form of the
// crop rectangle on its own.
void expectNeutral(const RawDevelopInputs& inputs) {
    EXPECT_EQ(inputs.values, std::vector<double>(12, 0.0));
    EXPECT_EQ(inputs.iccPath, std::nullopt);
    EXPECT_TRUE(inputs.preserveHighlights);
    EXPECT_TRUE(inputs.preserveColors);
    EXPECT_FALSE(inputs.printSimulation);
    EXPECT_EQ(inputs.lutPath, std::nullopt);
    EXPECT_EQ(inputs.lutName, std::nullopt);
    EXPECT_FALSE(inputs.cmykSimulation);
    EXPECT_EQ(inputs.toneCurve, std::nullopt);
    EXPECT_EQ(inputs.straighten, 0.0f);
    EXPECT_EQ(inputs.crop, (RawCropRect{0, 0, 1, 1}));
    EXPECT_EQ(inputs.lutDomain, 0);
    EXPECT_EQ(inputs.colorWheels, std::nullopt);
    EXPECT_EQ(inputs.hslCurves, std::nullopt);
    EXPECT_TRUE(inputs.lutEnabled);
    EXPECT_TRUE(inputs.wheelsEnabled);
    EXPECT_TRUE(inputs.hslEnabled);
    EXPECT_EQ(inputs.ofxPlugin, std::nullopt);
    EXPECT_EQ(inputs.ofxParams, std::nullopt);
    EXPECT_TRUE(inputs.ofxEnabled);
    EXPECT_FALSE(inputs.denoise);
}

TEST(RawDevelopInputsTests, NoSettingsOrEmptySettingsAreNeutral) {
    expectNeutral(RawDevelopInputs::initFromXMP(std::nullopt));
    CameraRawSettings empty;
    // Cleared one by one, so the case tests absent values whatever the struct's defaults put in
    // these three.
    empty.exposure2012.reset();
    empty.contrast2012.reset();
    empty.shadows2012.reset();
    expectNeutral(RawDevelopInputs::initFromXMP(empty));
    // The member defaults must agree with what the conversion gives for absent settings.
    expectNeutral(RawDevelopInputs{});
}

// Every flag is set to the opposite of its neutral value, so a field the conversion forgets shows
// up as a failure.
TEST(RawDevelopInputsTests, TakesEveryFieldFromTheSettings) {
    CameraRawSettings s;
    s.exposure2012 = 0.5;
    s.temperature = 5200;
    s.grainAmount = 12;
    s.preserveHighlights = false;
    s.preserveColors = false;
    s.printSimulation = true;
    s.lutPath = "/home/me/LUTs/Film.CUBE";
    s.lutName = "Film";
    s.cmykSimulation = true;
    s.pbCurve = "0,0;0.5,0.6;1,1";
    s.pbStraighten = 1.25;
    s.hasCrop = true;
    // Four different edges, so swapping two of them cannot go unnoticed.
    s.cropLeft = 0.1;
    s.cropTop = 0.2;
    s.cropRight = 0.9;
    s.cropBottom = 0.8;
    s.lutDomain = 2;
    s.pbColorWheels = "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0.5";
    s.lutEnabled = false;
    s.wheelsEnabled = false;
    s.hslEnabled = false;
    s.ofxPlugin = "com.example.grain";
    s.ofxParams = "amount=0.5;mode=soft";
    s.ofxEnabled = false;
    s.denoise = true;

    const RawDevelopInputs inputs = RawDevelopInputs::initFromXMP(s);
    EXPECT_EQ(inputs.values[0], 0.5);
    // The slot in the vector is fixed: temperature is at index 1 and grain amount takes the last
    // of the twelve, index 11.
    EXPECT_EQ(inputs.values[1], 5200.0);
    EXPECT_EQ(inputs.values[11], 12.0);
    EXPECT_FALSE(inputs.preserveHighlights);
    EXPECT_FALSE(inputs.preserveColors);
    EXPECT_TRUE(inputs.printSimulation);
    EXPECT_EQ(inputs.lutPath, "/home/me/LUTs/Film.CUBE");
    EXPECT_EQ(inputs.lutName, "Film");
    EXPECT_TRUE(inputs.cmykSimulation);
    // The pairs are flattened in order: three points separated by semicolons give six floats.
    EXPECT_EQ(inputs.toneCurve, (std::vector<float>{0, 0, 0.5f, 0.6f, 1, 1}));
    EXPECT_EQ(inputs.straighten, 1.25f);
    EXPECT_EQ(inputs.crop, (RawCropRect{0.1f, 0.2f, 0.9f, 0.8f}));
    EXPECT_EQ(inputs.lutDomain, 2);
    // Asserted, because the next line dereferences the optional.
    ASSERT_TRUE(inputs.colorWheels.has_value());
    // The text above holds 16 numbers, yet 19 come out, so the size does not follow the length of
    // the text.
    EXPECT_EQ(inputs.colorWheels->size(), 19u);
    EXPECT_FALSE(inputs.lutEnabled);
    EXPECT_FALSE(inputs.wheelsEnabled);
    EXPECT_FALSE(inputs.hslEnabled);
    EXPECT_EQ(inputs.ofxPlugin, "com.example.grain");
    // A value that reads as a number becomes a double, other text stays a string, and each is
    // wrapped in a list.
    EXPECT_EQ(inputs.ofxParams, (OFXParams{{"amount", {0.5}}, {"mode", {std::string("soft")}}}));
    EXPECT_FALSE(inputs.ofxEnabled);
    EXPECT_TRUE(inputs.denoise);
}

TEST(RawDevelopInputsTests, EmptyTextsAndPathsThatAreNoLUTGiveNothing) {
    CameraRawSettings s;
    s.lutName = "";
    s.ofxPlugin = "";
    s.ofxParams = "";
    // Only a final .cube extension counts, in either letter case (Film.CUBE passes above):
    // "Film.cube.sh" ends in another one, and "cube" is a bare file name without a dot.
    for (const char* path : {"", "/etc/passwd", "/home/me/LUTs/Film.cube.sh", "/home/me/LUTs/cube", "/dev/zero"}) {
        s.lutPath = path;
        EXPECT_EQ(RawDevelopInputs::initFromXMP(s).lutPath, std::nullopt) << path;
    }
    const RawDevelopInputs inputs = RawDevelopInputs::initFromXMP(s);
    // Empty text becomes an absent value, not an empty string.
    EXPECT_EQ(inputs.lutName, std::nullopt);
    EXPECT_EQ(inputs.ofxPlugin, std::nullopt);
    EXPECT_EQ(inputs.ofxParams, std::nullopt);
}

TEST(RawDevelopInputsTests, DefaultProfileNamesAndFilePathsGiveNoICCPath) {
    // Reset here and at the end, so that no profile lookup cached by another test decides this
    // one, and none is left behind.
    RawColorProfiles::resetCacheForTesting();
    CameraRawSettings s;
    // A profile is looked up by name, so a path gives nothing even when it ends in .icc. Default
    // names count as no profile in Italian too.
    for (const char* name : {"", "sRGB (default)", "sRGB (predefinito)", "Embedded", "No Such Profile", "/etc/passwd",
                             "/usr/share/color/icc/ghostscript/srgb.icc"}) {
        s.cameraProfile = name;
        EXPECT_EQ(RawDevelopInputs::initFromXMP(s).iccPath, std::nullopt) << name;
    }
    RawColorProfiles::resetCacheForTesting();
}

TEST(RawDevelopInputsTests, LoadReadsTheImagesXMP) {
    // Declared before the folder and so destroyed after it: the caches are emptied once the folder
    // object is gone.
    test::SidecarTestScope scope;
    test::TempDir dir;
    for (const char* name : {"edited.jpg", "plain.jpg", "none.jpg"}) test::writePlainJPEG(dir / name);
    test::writeFile(dir / "edited.xmp", test::describedPacket("crs:PBDenoise=\"True\" crs:PBLUTPath=\"/luts/a.cube\""));
    test::writeFile(dir / "plain.xmp", test::describedPacket("xmp:Rating=\"3\""));  // no Camera Raw settings

    const RawDevelopInputs edited = RawDevelopInputs::load(dir / "edited.jpg");
    EXPECT_TRUE(edited.denoise);
    EXPECT_EQ(edited.lutPath, "/luts/a.cube");
    // A sidecar without develop settings, an image without a sidecar and an image that does not
    // exist all give neutral inputs, not an error.
    expectNeutral(RawDevelopInputs::load(dir / "plain.jpg"));
    expectNeutral(RawDevelopInputs::load(dir / "none.jpg"));
    expectNeutral(RawDevelopInputs::load(dir / "missing.jpg"));
}

TEST(RawDevelopInputsTests, CropJSONNeedsAllFourEdges) {
    // These fractions are exact in binary, so the round trip can be compared for equality.
    const RawCropRect crop{0.125f, 0.25f, 0.75f, 1.0f};
    const auto json = rawCropRectJSON(crop);
    ASSERT_TRUE(json.has_value());
    EXPECT_EQ(rawCropRectFromJSON(*json), crop);

    // Each variant starts from a fresh copy of the valid map and changes one key, so only that
    // change can explain the result.
    Value::Map withoutBottom = *json->asMap();
    withoutBottom.erase("bottom");
    EXPECT_EQ(rawCropRectFromJSON(Value(withoutBottom)), std::nullopt);
    Value::Map textual = *json->asMap();
    // A number written as text is refused, not converted.
    textual["left"] = Value("0.125");
    EXPECT_EQ(rawCropRectFromJSON(Value(textual)), std::nullopt);
    Value::Map extra = *json->asMap();
    // Unknown keys are ignored.
    extra["angle"] = Value(3.0);
    EXPECT_EQ(rawCropRectFromJSON(Value(extra)), crop);
}

}  // namespace
}  // namespace vt
