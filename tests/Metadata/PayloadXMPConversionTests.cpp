// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/DevelopXMP/PayloadXMPConversion.h"

#include "Metadata/Parsing/XMPParser.h"
#include "XMPTestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace vt {
namespace {

using RawDevelopClipboard::Payload;
using RawDevelopClipboard::payloadFromXMP;

// Records are compared as their sorted JSON text, so one comparison covers all the fields that
// text carries and a failure prints both sides readably. The fallback text keeps the comparison
// working on plain strings when a record has no JSON form.
std::string signature(const Payload& payload) { return payload.sortedJSONData().value_or("(no JSON form)"); }

// Takes the same way in as a real sidecar: a packet built around the attributes, the parser, then
// the conversion. A packet that does not parse fails the test here but does not stop it. The
// conversion then runs on empty metadata, which gives the neutral record, so look for this failure
// before trusting a mismatch further on.
Payload fromPacket(std::string_view attributes) {
    XMPParser parser;
    auto metadata = parser.parse(test::describedPacket(attributes));
    EXPECT_TRUE(metadata.has_value()) << attributes;
    return payloadFromXMP(metadata.value_or(XMPMetadata{}));
}

TEST(PayloadXMPConversionTests, NoSettingsGiveTheNeutralRecord) {
    const std::string neutral = signature(Payload{});
    EXPECT_EQ(signature(payloadFromXMP(std::optional<CameraRawSettings>{})), neutral);
    EXPECT_EQ(signature(payloadFromXMP(XMPMetadata{})), neutral);
    // Settings without any of the program's own properties: every switch that defaults to on
    // is on, and the tone curve is the default one.
    EXPECT_EQ(signature(payloadFromXMP(CameraRawSettings{})), neutral);
    // A slider written as 0 reads the same as one that is absent, and a rating leaves no trace in
    // the develop record.
    EXPECT_EQ(signature(fromPacket("xmp:Rating=\"2\" crs:Exposure2012=\"0\"")), neutral);
}

// Whole records are compared, so a row also fails if its attributes move a field it does not name.
// A row that expects no change shows input that is passed over: 12.5 for the whole-number density,
// or a crop from 0.2 to 0.2005, just 0.0005 wide. Five bare curve numbers are heights at evenly
// spaced positions: 0.1,0.2,0.5,0.8,0.9 lands at 0, 0.25, 0.5, 0.75 and 1. A wheel list of 16
// numbers is filled up to 19 with 0.12, 0.22, 0.22.
TEST(PayloadXMPConversionTests, ReadingASidecar) {
    struct Case {
        const char* attributes;
        std::function<void(Payload&)> expected;  // applied to the neutral record
    } cases[] = {
        {"crs:PBPreserveHighlights=\"1\"", [](Payload&) {}},
        {"crs:PBPreserveHighlights=\"TRUE\"", [](Payload&) {}},
        {"crs:PBPreserveHighlights=\"yes\"", [](Payload& p) { p.preserveHighlights = false; }},
        {"crs:pbDensity=\"12\"", [](Payload& p) { p.values[9] = 12; }},
        {"crs:PBDensity=\"12.5\"", [](Payload&) {}},
        {"crs:Exposure=\"2\" crs:Exposure2012=\"0.35\"", [](Payload& p) { p.values[0] = 0.35; }},
        {"crs:Exposure=\"2\"", [](Payload& p) { p.values[0] = 2; }},  // the older name without a 2012 one
        {"crs:CameraProfile=\"Embedded\"", [](Payload& p) { p.profileName = "Embedded"; }},
        {"crs:PBLUTPath=\"\" crs:PBLUTName=\"Film\" crs:PBLUTEnabled=\"False\"",
         [](Payload& p) {
             // The LUT name and its switch are read on their own: both arrive although the
             // expected record has no LUT path.
             p.lutName = "Film";
             p.lutEnabled = false;
         }},
        {"crs:PBCurve=\"0,0;0.5,0.6;1\"", [](Payload&) {}},  // unreadable: the default curve
        {"crs:PBCurve=\"0.1,0.2,0.5,0.8,0.9\"",
         [](Payload& p) { p.toneCurve = {0, 0.1f, 0.25f, 0.2f, 0.5f, 0.5f, 0.75f, 0.8f, 1, 0.9f}; }},
        {"crs:PBStraighten=\"-1.235\"", [](Payload& p) { p.straighten = -1.235f; }},
        {"crs:PBStraighten=\"1e300\"", [](Payload&) {}},  // no float holds it
        {"crs:HasCrop=\"True\" crs:CropLeft=\"0.2\" crs:CropTop=\"0.1\" crs:CropRight=\"0.2005\" crs:CropBottom=\"0.9\"",
         [](Payload&) {}},
        {"crs:HasCrop=\"True\" crs:CropLeft=\"0.1\" crs:CropTop=\"0.2\" crs:CropRight=\"0.9\" crs:CropBottom=\"0.8\"",
         [](Payload& p) { p.crop = {0.1f, 0.2f, 0.9f, 0.8f}; }},
        {"crs:PBOFXPlugin=\"com.x\" crs:PBOFXParams=\"a=1;t=%312\" crs:PBOFXEnabled=\"false\"",
         [](Payload& p) {
             p.ofxPlugin = "com.x";
             // The parameter text is carried as it stands. Decoding %31 to the digit 1 would turn
             // t=%312 into t=12 and change what was stored.
             p.ofxParams = "a=1;t=%312";
             p.ofxEnabled = false;
         }},
        {"crs:PBHSLCurves=\"7:0,0.9|1,0.9\" crs:PBHSLEnabled=\"False\"", [](Payload& p) { p.hslEnabled = false; }},
        {"crs:PBColorWheels=\"1,0,0,0,0,0,0,0,0,0,0,0,1,1,1,1\"",
         [](Payload& p) { p.colorWheels = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0.12, 0.22, 0.22}; }},
        {"crs:PBLUTDomain=\"3\" crs:PBDenoise=\"True\" crs:PBCMYKSimulation=\"1\" crs:PBPrintSimulation=\"True\"",
         [](Payload& p) {
             p.lutDomain = 3;
             // Switches that default to off accept both 1 and True, the same spellings the
             // preserve-highlights rows use for on; there, yes counts as off.
             p.denoise = p.cmykSimulation = p.printSimulation = true;
         }},
    };
    for (const auto& c : cases) {
        // A fresh neutral record for each row, so one row's changes cannot leak into the next.
        Payload expected;
        c.expected(expected);
        EXPECT_EQ(signature(fromPacket(c.attributes)), signature(expected)) << c.attributes;
    }
}

// Settings that a sidecar already had, some of which a stored record must replace.
CameraRawSettings existingSettings() {
    CameraRawSettings s;
    // A process later than 2012, so storing drops the sliders under their older names. With a
    // version such as 5.7 they would be kept, and the tests that expect them gone would fail.
    s.processVersion = "15.4";
    s.exposure = 1;
    // Exposure and highlights are present under both the older and the 2012 name, so a store that
    // cleared just one of the two would be noticed.
    s.exposure2012 = 1;
    s.contrast = 10;
    s.highlights = -5;
    s.highlights2012 = -5;
    s.whites = 3;
    s.blacks2012 = 4;
    s.contrast2 = 7;
    s.contrast3 = 8;
    s.contrast4 = 9;
    s.temperature = 5000;
    s.cameraProfile = "Old";
    s.hasCrop = true;
    s.cropLeft = 0.3;
    s.cropTop = 0.3;
    s.cropRight = 0.6;
    s.cropBottom = 0.6;
    // The crop angle and the sharpness below belong to no develop record. They are here to show
    // that storing leaves them alone, even when it replaces or removes the crop itself.
    s.cropAngle = 2;
    s.sharpness = 25;
    s.lutPath = "/old.cube";
    s.ofxPlugin = "com.old";
    s.ofxParams = "a=1";
    s.ofxEnabled = false;
    s.pbCurve = "0,0;1,0.5";
    // The wheel and HSL texts are not valid lists. Storing has to replace or clear them without
    // being able to read them.
    s.pbColorWheels = "x";
    s.pbHSLCurves = "y";
    // An absent switch means on, so a leftover false would silently switch off the wheels of a
    // newly stored record. The same holds for the HSL and plug-in switches.
    s.wheelsEnabled = false;
    s.hslEnabled = false;
    return s;
}

TEST(PayloadXMPConversionTests, StoringANeutralRecordClearsTheDevelopFields) {
    CameraRawSettings s = storePayloadInCameraRawSettings(Payload{}, existingSettings());
    CameraRawSettings expected = existingSettings();
    // Only the fields that no develop record owns survive; the older names go, as the current
    // process does not read them.
    expected.exposure.reset();
    expected.exposure2012.reset();
    expected.contrast.reset();
    expected.highlights.reset();
    expected.highlights2012.reset();
    expected.whites.reset();
    expected.blacks2012.reset();
    expected.contrast2.reset();
    expected.contrast3.reset();
    expected.contrast4.reset();
    expected.temperature.reset();
    expected.cameraProfile.reset();
    // The flag goes to false together with the four edges, so the old 0.3 to 0.6 crop does not
    // outlast a record without one. The crop angle is not cleared and stays 2.
    expected.hasCrop = false;
    expected.cropLeft.reset();
    expected.cropTop.reset();
    expected.cropRight.reset();
    expected.cropBottom.reset();
    expected.lutPath.reset();
    expected.ofxPlugin.reset();
    expected.ofxParams.reset();
    expected.ofxEnabled.reset();
    expected.pbCurve.reset();
    expected.pbColorWheels.reset();
    expected.pbHSLCurves.reset();
    expected.wheelsEnabled.reset();
    expected.hslEnabled.reset();
    // The flag speaks for the stored record, not for whatever else is in the settings: sharpness
    // 25 is still there, yet a neutral record gives false.
    expected.hasSettings = false;
    // Comparing the whole struct also catches a field changed by mistake. A new field that the
    // record owns needs a value in existingSettings and a reset above, or its clearing goes
    // untested.
    EXPECT_EQ(s, expected);
}

TEST(PayloadXMPConversionTests, StoringFields) {
    Payload p;
    // Sliders go by position: exposure, temperature, tint, contrast and shadows come first,
    // density is at index 9 and grain is last. The odd values probe rounding and the neutral
    // threshold: 5499.5 and -2.5 are halves, while 0.00009 and -0.0001 lie on either side of the
    // smallest size that counts.
    p.values = {0.35, 5499.5, -2.5, 12, 0.00009, 3, 0, 0, 6.4, -0.0001, 0, 25};
    p.profileName = "Display P3";
    p.preserveHighlights = false;
    p.cmykSimulation = true;
    p.lutPath = "/home/me/LUTs/Film Look.cube";
    p.lutName = "";
    p.lutDomain = 2;
    p.lutEnabled = false;
    p.ofxPlugin = "com.x";
    p.ofxParams = "";
    p.ofxEnabled = false;
    p.toneCurve = {0, 0, 0.5f, 0.6f, 1, 1};
    p.straighten = -1.23456f;
    p.crop = {0.1f, 0.2f, 0.9f, 0.8f};
    // Sixteen numbers, three short of a full list. The stored text is expected to carry 0.12,
    // 0.22, 0.22 in the last three places.
    p.colorWheels = {0.25, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1};
    p.wheelsEnabled = false;
    // Each HSL curve is a point count followed by that many x,y pairs. This is one point at 0.5,
    // 0.7 for curve 0, with nothing given for the curves after it.
    p.hslCurves = {1, 0.5, 0.7};

    CameraRawSettings s = storePayloadInCameraRawSettings(p, existingSettings());
    EXPECT_FALSE(s.exposure || s.contrast);  // the record's values are under the 2012 names
    // The old highlights, whites, blacks and extra contrast values must go even though this record
    // puts nothing in their place; otherwise they would still act on a photo whose record does not
    // show them.
    EXPECT_FALSE(s.highlights || s.highlights2012 || s.shadows || s.whites || s.whites2012 || s.blacks ||
                 s.blacks2012 || s.contrast2 || s.contrast3 || s.contrast4);
    EXPECT_EQ(s.exposure2012, 0.35);
    EXPECT_EQ(s.temperature, 5500);
    // Halves round away from zero: -2.5 becomes -3, as 5499.5 became 5500 above.
    EXPECT_EQ(s.tint, -3);
    EXPECT_EQ(s.contrast2012, 12.0);
    EXPECT_EQ(s.shadows2012, std::nullopt);  // below 0.0001
    EXPECT_EQ(s.saturation, 3);
    EXPECT_EQ(s.saturationSmart, std::nullopt);
    EXPECT_EQ(s.vibrance, 6);
    EXPECT_EQ(s.density, 0);  // at 0.0001 the slider counts, and rounds to 0
    EXPECT_EQ(s.grainAmount, 25);
    EXPECT_EQ(s.cameraProfile, "Display P3");
    EXPECT_EQ(s.preserveHighlights, false);
    // Still at its default of on, so nothing is written. The simulation and denoise switches work
    // the other way round: their absence means off.
    EXPECT_EQ(s.preserveColors, std::nullopt);
    EXPECT_EQ(s.printSimulation, std::nullopt);
    EXPECT_EQ(s.cmykSimulation, true);
    EXPECT_EQ(s.denoise, std::nullopt);
    EXPECT_EQ(s.lutPath, "/home/me/LUTs/Film Look.cube");
    EXPECT_EQ(s.lutName, "Film Look");
    EXPECT_EQ(s.lutDomain, 2);
    EXPECT_EQ(s.lutEnabled, false);
    EXPECT_EQ(s.ofxPlugin, "com.x");
    EXPECT_EQ(s.ofxParams, std::nullopt);
    EXPECT_EQ(s.ofxEnabled, false);
    EXPECT_EQ(s.pbCurve, "0.0000,0.0000;0.5000,0.6000;1.0000,1.0000");
    // The float is widened to double without rounding, so the expected value must take the same
    // route. The plain double -1.23456 is a different number and would not match; the crop edges
    // below are compared likewise.
    EXPECT_EQ(s.pbStraighten, static_cast<double>(-1.23456f));
    EXPECT_TRUE(s.hasCrop);
    EXPECT_EQ(s.cropLeft, static_cast<double>(0.1f));
    EXPECT_EQ(s.cropBottom, static_cast<double>(0.8f));
    // The angle from the existing settings is kept; the record's straighten has its own field and
    // does not overwrite it.
    EXPECT_EQ(s.cropAngle, 2.0);
    EXPECT_EQ(s.pbColorWheels, "0.2500,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,"
                               "1.0000,1.0000,1.0000,1.0000,0.1200,0.2200,0.2200");
    EXPECT_EQ(s.wheelsEnabled, false);
    // The text names a curve by its index before the colon and drops the point count, so the list
    // 1, 0.5, 0.7 becomes 0:0.5000,0.7000.
    EXPECT_EQ(s.pbHSLCurves, "0:0.5000,0.7000");
    // The record has HSL on, which is stored by removing the false that the existing settings
    // held.
    EXPECT_EQ(s.hslEnabled, std::nullopt);
    EXPECT_EQ(s.sharpness, 25);
    EXPECT_TRUE(s.hasSettings);
}

// Exposure, Contrast and Shadows under their older names.
CameraRawSettings olderSliders(std::optional<std::string> processVersion) {
    CameraRawSettings s;
    // An empty optional stands for settings that carry no process version at all, which differs
    // from a version that cannot be read.
    s.processVersion = std::move(processVersion);
    s.exposure = 0.5;
    s.contrast = 25;
    s.shadows = 5;
    return s;
}

// Stored on settings of an older process (2003 or 2010), the record keeps their process and
// every setting it does not change: a slider it changes goes under the name that process reads
// and under the 2012 name beside it; Clarity and the older Shadows (the black clip) stay as
// they are. Settings of process 2012 and later keep their sliders under the 2012 names only.
TEST(PayloadXMPConversionTests, StoringKeepsAnOlderProcessAndWhatTheRecordDoesNotChange) {
    struct Sliders {
        // The rows below fill these by position, in pairs of older name and 2012 name. Reordering
        // them would still compile and quietly change what the rows expect.
        std::optional<double> exposure, exposure2012, contrast, contrast2012, shadows, shadows2012, clarity, clarity2012;
        bool operator==(const Sliders&) const = default;
    };
    const auto slidersOf = [](const CameraRawSettings& s) {
        return Sliders{s.exposure, s.exposure2012, s.contrast, s.contrast2012, s.shadows, s.shadows2012, s.clarity,
                       s.clarity2012};
    };
    struct Case {
        const char* what;
        std::function<CameraRawSettings()> existing;
        std::function<void(Payload&)> change;
        std::optional<std::string> processVersion;
        Sliders stored;
    };
    const auto exposure = [](Payload& p) { p.values[0] = 1.25; };
    const auto noContrast = [](Payload& p) { p.values[3] = 0; };
    const auto shadows = [](Payload& p) { p.values[4] = 30; };
    const auto clarity10 = [](std::optional<std::string> version) {
        // The version is captured by value because the returned function runs later, in the loop,
        // after clarity10 and its parameter are gone.
        return [version] {
            auto s = olderSliders(version);
            s.clarity = 10;
            return s;
        };
    };
    // In the first row, Exposure 1.25 goes under both names while the untouched Contrast 25 stays
    // under its older one. Contrast set to 0 is written as an explicit 0 under the older name,
    // since merely leaving out the 2012 value would let the old 25 stand. Shadows 30 goes just to
    // the 2012 name, because the older field means something else. Under process 2012, Contrast 25
    // moves to the 2012 name although the record did not change it.
    const Case cases[] = {
        {"process 2010, Exposure set", clarity10("5.7"), exposure, "5.7", {1.25, 1.25, 25, {}, 5, {}, 10, {}}},
        {"process 2010, Contrast set to 0", clarity10("5.7"), noContrast, "5.7", {0.5, {}, 0, {}, 5, {}, 10, {}}},
        {"process 2010, Shadows set", clarity10("5.7"), shadows, "5.7", {0.5, {}, 25, {}, 5, 30, 10, {}}},
        {"process 2010 with both Clarity names",
         [] { auto s = olderSliders("5.7"); s.clarity = 10; s.clarity2012 = 5; return s; }, exposure, "5.7",
         {1.25, 1.25, 25, {}, 5, {}, 10, 5}},
        // Camera Raw wrote no version before process 2010: the written one says which it is.
        {"process 2003 without a version", clarity10({}), exposure, "5.0", {1.25, 1.25, 25, {}, 5, {}, 10, {}}},
        {"unreadable version", [] { return olderSliders("x"); }, exposure, "x", {1.25, 1.25, 25, {}, 5, {}, {}, {}}},
        // The older Clarity is no setting of process 2012: nothing is made of it.
        {"process 2012", clarity10("6.7"), exposure, "6.7", {{}, 1.25, {}, 25, {}, {}, 10, {}}},
        {"a later process", [] { return olderSliders("11.0"); }, exposure, "11.0", {{}, 1.25, {}, 25, {}, {}, {}, {}}},
        {"no settings yet", [] { return CameraRawSettings{}; }, exposure, {}, {{}, 1.25, {}, {}, {}, {}, {}, {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CameraRawSettings existing = c.existing();
        // The change starts from the record read out of these same settings. Starting from a
        // neutral record would make the untouched sliders look as if they had been set back to 0,
        // and they would be overwritten.
        Payload p = payloadFromXMP(existing);
        c.change(p);
        const CameraRawSettings s = storePayloadInCameraRawSettings(p, existing);
        EXPECT_EQ(s.processVersion, c.processVersion);
        EXPECT_TRUE(slidersOf(s) == c.stored);
        // The record reads back what it stored.
        EXPECT_EQ(payloadFromXMP(s).values, p.values);
    }
}

TEST(PayloadXMPConversionTests, StoringLeavesOutWhatChangesNothing) {
    struct Case {
        const char* what;
        std::function<void(Payload&)> change;
        std::function<bool(const CameraRawSettings&)> holds;
        // Checked apart from the fields, since the two can differ: the preserve switches and the
        // LUT domain are written without counting as settings, while the refused crop counts
        // although no edge is written.
        bool hasSettings;
    } cases[] = {
        {"default profile", [](Payload& p) { p.profileName = "sRGB (default)"; },
         [](const CameraRawSettings& s) { return !s.cameraProfile; }, false},
        {"short slider list", [](Payload& p) { p.values = {1}; },
         [](const CameraRawSettings& s) { return s.exposure2012 == 1.0 && !s.tint && !s.contrast2012 && !s.grainAmount; },
         true},
        {"straighten 0.005", [](Payload& p) { p.straighten = 0.005f; },
         [](const CameraRawSettings& s) { return !s.pbStraighten; }, false},
        {"straighten 0.01", [](Payload& p) { p.straighten = 0.01f; },
         [](const CameraRawSettings& s) { return s.pbStraighten == static_cast<double>(0.01f); }, true},
        {"crop within the full frame", [](Payload& p) { p.crop = {0.0004f, 0, 1, 0.9996f}; },
         [](const CameraRawSettings& s) { return !s.hasCrop && !s.cropLeft && !s.cropBottom; }, false},
        {"crop refused", [](Payload& p) { p.crop = {0.2f, 0.1f, 0.2005f, 0.9f}; },
         [](const CameraRawSettings& s) { return !s.hasCrop && !s.cropLeft && !s.cropRight; }, true},
        {"tone curve near the diagonal", [](Payload& p) { p.toneCurve = {0, 0.0015f, 0.5f, 0.5015f, 1, 0.999f}; },
         [](const CameraRawSettings& s) { return !s.pbCurve; }, false},
        {"LUT switched on", [](Payload& p) { p.lutName = "Film"; },
         [](const CameraRawSettings& s) { return s.lutName == "Film" && !s.lutPath && !s.lutEnabled; }, true},
        {"LUT switched off without a LUT", [](Payload& p) { p.lutEnabled = false; p.lutPath = ""; },
         [](const CameraRawSettings& s) { return !s.lutEnabled && !s.lutPath && !s.lutName; }, false},
        {"LUT switched off", [](Payload& p) { p.lutEnabled = false; p.lutPath = "/l/a.cube"; },
         [](const CameraRawSettings& s) { return s.lutEnabled == false && s.lutName == "a"; }, true},
        {"no plug-in", [](Payload& p) { p.ofxPlugin = ""; p.ofxParams = "a=1"; p.ofxEnabled = false; },
         [](const CameraRawSettings& s) { return !s.ofxPlugin && !s.ofxParams && !s.ofxEnabled; }, false},
        {"plug-in switched on", [](Payload& p) { p.ofxPlugin = "com.x"; p.ofxParams = "a=1"; },
         [](const CameraRawSettings& s) { return s.ofxPlugin == "com.x" && s.ofxParams == "a=1" && !s.ofxEnabled; },
         true},
        {"neutral wheels switched off", [](Payload& p) { p.wheelsEnabled = false; p.colorWheels.assign(15, 5); },
         [](const CameraRawSettings& s) { return !s.pbColorWheels && !s.wheelsEnabled; }, false},
        {"moved wheels switched off",
         [](Payload& p) {
             p.wheelsEnabled = false;
             // One wheel number at 0.3 makes the wheels count as moved, so both the list and the
             // off switch are stored. Neutral wheels drop their switch too, as there is nothing
             // for it to turn off.
             p.colorWheels = {0, 0.3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1};
         },
         [](const CameraRawSettings& s) { return s.pbColorWheels && s.wheelsEnabled == false; }, true},
        {"neutral HSL switched off", [](Payload& p) { p.hslEnabled = false; p.hslCurves = {2, 0, 0.5, 1, 0.5}; },
         [](const CameraRawSettings& s) { return !s.pbHSLCurves && !s.hslEnabled; }, false},
        {"moved HSL switched off", [](Payload& p) { p.hslEnabled = false; p.hslCurves = {0, 1, 0.3, 0.2}; },
         [](const CameraRawSettings& s) { return s.pbHSLCurves == "1:0.3000,0.2000" && s.hslEnabled == false; }, true},
        {"switches that are not settings",
         [](Payload& p) {
             p.preserveHighlights = p.preserveColors = false;
             p.lutDomain = 1;
         },
         [](const CameraRawSettings& s) {
             return s.preserveHighlights == false && s.preserveColors == false && s.lutDomain == 1;
         },
         false},
        {"denoise", [](Payload& p) { p.denoise = true; }, [](const CameraRawSettings& s) { return s.denoise == true; },
         true},
    };
    for (const auto& c : cases) {
        Payload p;
        c.change(p);
        // Storing on empty settings means that whatever a row finds was written by this call, and
        // that an absent field was left out rather than cleared.
        CameraRawSettings s = storePayloadInCameraRawSettings(p, CameraRawSettings{});
        EXPECT_TRUE(c.holds(s)) << c.what;
        EXPECT_EQ(s.hasSettings, c.hasSettings) << c.what;
    }
}

// Records whose every value survives the sidecar's own value forms.
std::vector<Payload> roundTripPayloads() {
    Payload a;
    // Temperature, tint and the like are whole numbers because storing rounds them; a fraction
    // there would not come back.
    a.values = {0.35, 5500, -7, 12, -20, 3, 4, 5, 6, 7, 8, 25};
    a.profileName = "Display P3";
    a.preserveHighlights = false;
    a.printSimulation = true;
    a.lutPath = "/home/me/LUTs/Film & \"Look\" <1>.cube";
    a.lutName = "Film & \"Look\" <1>";
    a.toneCurve = {0, 0.05f, 0.25f, 0.3f, 0.75f, 0.8f, 1, 0.95f};
    a.straighten = -1.235f;
    a.crop = {0.1f, 0.2f, 0.9f, 0.75f};
    a.lutDomain = 3;
    a.ofxPlugin = "com.example.film";
    a.ofxParams = "a=0.25;b=1,x;na%3Bme=%312,50%25";
    // All 19 numbers are given, as a shorter list would come back filled up and no longer match.
    a.colorWheels = {0.05, 0, 0, 0, -0.02, 0, 0, 0, 0, 0, 0, 0.1, 1, 1, 1, 1.2, 0.12, 0.3, 0.22};
    // Six curves in a row: two points (0, 0.5) and (1, 0.4), three empty curves, three points
    // (0.2, 0.5), (0.5, 0.6) and (0.8, 0.5), then one more empty curve. The gaps check that each
    // curve returns to its own index.
    a.hslCurves = {2, 0, 0.5, 1, 0.4, 0, 0, 0, 3, 0.2, 0.5, 0.5, 0.6, 0.8, 0.5, 0};
    a.cmykSimulation = true;
    a.denoise = true;

    // Copying the full record matters: the LUT, plug-in, wheel and HSL switches are stored only
    // next to something they switch off, so on a neutral record they would be lost on the way.
    Payload b = a;  // every switch off where its absence means on
    b.preserveColors = false;
    b.lutEnabled = false;
    b.ofxEnabled = false;
    b.wheelsEnabled = false;
    b.hslEnabled = false;
    b.printSimulation = b.cmykSimulation = b.denoise = false;
    b.profileName.reset();
    // The LUT name stays, and that alone has to be enough for the LUT's off switch to be stored
    // and read back.
    b.lutPath.reset();

    return {a, b, Payload{}};
}

TEST(PayloadXMPConversionTests, RecordSurvivesTheCameraRawSettings) {
    for (const Payload& payload : roundTripPayloads()) {
        // Stored over settings full of other values, so an old LUT path, crop, profile or switch
        // that was not cleared would turn up in the record read back. The neutral record is the
        // strictest case, as it must clear them all.
        CameraRawSettings settings = storePayloadInCameraRawSettings(payload, existingSettings());
        EXPECT_EQ(signature(payloadFromXMP(settings)), signature(payload));
    }
}

}  // namespace
}  // namespace vt
