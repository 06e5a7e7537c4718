// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/Keys/XMPTransformState.h"

#include "Cache/Generation/QuickDevelop.h"
#include "Metadata/DevelopXMP/DevelopXMPValues.h"
#include "Metadata/Parsing/XMPParser.h"
#include "Platform/Foundation/JSON.h"
#include "CacheTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace vt {
namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Settings with nothing present, so that each case states exactly what its sidecar holds.
CameraRawSettings bareSettings() {
    CameraRawSettings s;
    // The 2012 fields have to be empty for the legacy cases to mean anything: a 2012 value left
    // present would win over the legacy exposure or contrast that a case sets.
    s.exposure2012.reset();
    s.contrast.reset();
    s.contrast2012.reset();
    s.highlights.reset();
    s.highlights2012.reset();
    s.shadows.reset();
    s.shadows2012.reset();
    s.whites.reset();
    s.whites2012.reset();
    s.blacks.reset();
    s.blacks2012.reset();
    return s;
}

// Runs the derivation under test: edit fills in the bare settings, then the constructor turns them
// into a state. Orientation is a separate argument because the settings do not carry it; left at
// nullopt, the state gets none.
XMPTransformState derived(const std::function<void(CameraRawSettings&)>& edit,
                          std::optional<std::int64_t> orientation = std::nullopt) {
    CameraRawSettings s = bareSettings();
    edit(s);
    return XMPTransformState(s, orientation);
}

// Writes a state field by field from the default one, without going through the derivation, so
// that expected values do not depend on the code they are compared with. Exposure, contrast and
// shadows stay absent unless edit sets them.
XMPTransformState with(const std::function<void(XMPTransformState&)>& edit) {
    XMPTransformState state;
    edit(state);
    return state;
}

// The state of settings that hold nothing: exposure, contrast and shadows are present zeros,
// as they were when the settings started them at 0, so that cached variants keep their names.
XMPTransformState withSettings(const std::function<void(XMPTransformState&)>& edit) {
    // The zeros are written before edit runs, so a case can replace them: an edit that sets
    // exposure to 0.5 leaves contrast and shadows at 0. Done the other way round, the zeros would
    // wipe out what the case expects.
    return with([&](XMPTransformState& state) {
        state.exposure = 0.0f;
        state.contrast = 0;
        state.shadows = 0;
        edit(state);
    });
}

// Each case pairs an edit of the settings with the edit of the state it must lead to. The whole
// states are compared, so a field that turns up uninvited fails a case just as a missing one does.
TEST(XMPTransformStateTests, DerivationFromSidecarSettings) {
    struct Case {
        const char* name;
        std::function<void(CameraRawSettings&)> sidecar;
        std::function<void(XMPTransformState&)> expected;
    };
    // Switches follow one pattern: off is stored where it changes the result, and on is left
    // absent. Preserve highlights off survives exposure 0.3 or contrast 5 but not exposure -0.3;
    // preserve colours off needs a shift such as tint 3, and saturation 0 is none. The LUT and
    // plug-in switches need a LUT or a plug-in name. The simulation and denoise flags work the
    // other way: only on is stored.
    const Case cases[] = {
        {"nothing set", [](auto&) {}, [](auto&) {}},
        {"legacy exposure when 2012 absent", [](auto& s) { s.exposure = 0.5; },
         [](auto& t) { t.exposure = 0.5f; }},
        {"2012 exposure wins, narrowed to float", [](auto& s) { s.exposure = 0.5; s.exposure2012 = 0.3; },
         [](auto& t) { t.exposure = 0.3f; }},
        {"legacy contrast when 2012 absent", [](auto& s) { s.contrast = 12; }, [](auto& t) { t.contrast = 12; }},
        {"2012 contrast wins", [](auto& s) { s.contrast = 12; s.contrast2012 = -4; },
         [](auto& t) { t.contrast = -4; }},
        {"legacy shadows never taken", [](auto& s) { s.shadows = 30; }, [](auto&) {}},
        {"2012 shadows win", [](auto& s) { s.shadows = 30; s.shadows2012 = -30; }, [](auto& t) { t.shadows = -30; }},
        {"highlights, whites, blacks never taken",
         [](auto& s) { s.highlights2012 = 10; s.whites2012 = 10; s.blacks2012 = 10; }, [](auto&) {}},
        {"integers widened",
         [](auto& s) {
             // Each field gets its own number, so that two fields swapped in the derivation would
             // show up as a mismatch.
             s.saturation = 1; s.vibrance = 2; s.density = 3; s.densitySmart = 4; s.saturationSmart = 5;
             s.saturationLab = 6; s.contrast2 = 7;
         },
         [](auto& t) {
             // The settings also hold contrast2 = 7, which has no line here: the derivation must
             // leave it absent from the state.
             t.saturation = 1; t.vibrance = 2; t.density = 3; t.densitySmart = 4; t.saturationSmart = 5;
             t.saturationLab = 6;
         }},
        {"temperature 0 and tint kept as they are", [](auto& s) { s.temperature = 0; s.tint = -3; },
         [](auto& t) { t.temperature = 0; t.tint = -3; }},
        {"preserve highlights off alone", [](auto& s) { s.preserveHighlights = false; }, [](auto&) {}},
        {"preserve highlights off, exposure pushed", [](auto& s) { s.preserveHighlights = false; s.exposure2012 = 0.3; },
         [](auto& t) { t.exposure = 0.3f; t.preserveHighlights = false; }},
        {"preserve highlights off, exposure pulled", [](auto& s) { s.preserveHighlights = false; s.exposure2012 = -0.3; },
         [](auto& t) { t.exposure = -0.3f; }},
        {"preserve highlights off, contrast pushed", [](auto& s) { s.preserveHighlights = false; s.contrast2012 = 5; },
         [](auto& t) { t.contrast = 5; t.preserveHighlights = false; }},
        {"preserve highlights on", [](auto& s) { s.preserveHighlights = true; s.exposure2012 = 0.3; },
         [](auto& t) { t.exposure = 0.3f; }},
        {"preserve colours off alone", [](auto& s) { s.preserveColors = false; s.saturation = 0; },
         [](auto& t) { t.saturation = 0; }},
        {"preserve colours off, tint moved", [](auto& s) { s.preserveColors = false; s.tint = 3; },
         [](auto& t) { t.tint = 3; t.preserveColors = false; }},
        {"preserve colours off, exposure pushed", [](auto& s) { s.preserveColors = false; s.exposure2012 = 1; },
         [](auto& t) { t.exposure = 1.0f; t.preserveColors = false; }},
        {"flags kept only when on",
         [](auto& s) { s.printSimulation = false; s.cmykSimulation = true; s.denoise = true; },
         [](auto& t) { t.cmykSimulation = true; t.denoise = true; }},
        {"LUT domain stays without a LUT, LUT switch does not", [](auto& s) { s.lutDomain = 2; s.lutEnabled = false; },
         [](auto& t) { t.lutDomain = 2; }},
        {"LUT switch off with a LUT name",
         [](auto& s) { s.lutName = "Film"; s.lutPath = ""; s.lutEnabled = false; s.lutDomain = 0; },
         [](auto& t) { t.lutName = "Film"; t.lutEnabled = false; }},
        {"straighten below 0.01 dropped", [](auto& s) { s.pbStraighten = 0.004; }, [](auto&) {}},
        {"straighten kept", [](auto& s) { s.pbStraighten = -0.02; }, [](auto& t) { t.pbStraighten = -0.02; }},
        {"wheels switched off", [](auto& s) { s.pbColorWheels = "0,0"; s.wheelsEnabled = false; }, [](auto&) {}},
        {"wheels with no switch", [](auto& s) { s.pbColorWheels = "0,0"; }, [](auto& t) { t.pbColorWheels = "0,0"; }},
        {"HSL switched on", [](auto& s) { s.pbHSLCurves = "0:0,0.5"; s.hslEnabled = true; },
         [](auto& t) { t.pbHSLCurves = "0:0,0.5"; }},
        {"HSL switched off", [](auto& s) { s.pbHSLCurves = "0:0,0.5"; s.hslEnabled = false; }, [](auto&) {}},
        {"curve and grain", [](auto& s) { s.pbCurve = "0,0;1,1"; s.grainAmount = 25; },
         [](auto& t) { t.pbCurve = "0,0;1,1"; t.grain = 25; }},
        {"empty curve and zero grain", [](auto& s) { s.pbCurve = ""; s.grainAmount = 0; }, [](auto&) {}},
        {"plug-in parameters without a plug-in", [](auto& s) { s.ofxPlugin = ""; s.ofxParams = "a=1"; s.ofxEnabled = false; },
         [](auto&) {}},
        {"plug-in with parameters, switched off",
         [](auto& s) { s.ofxPlugin = "com.fx"; s.ofxParams = "a=1"; s.ofxEnabled = false; },
         [](auto& t) { t.ofxPlugin = "com.fx"; t.ofxParams = "a=1"; t.ofxEnabled = false; }},
        {"plug-in with empty parameters", [](auto& s) { s.ofxPlugin = "com.fx"; s.ofxParams = ""; s.ofxEnabled = true; },
         [](auto& t) { t.ofxPlugin = "com.fx"; }},
    };
    // EXPECT rather than ASSERT lets the remaining cases run after a failure, and the name tells
    // which row it was.
    for (const Case& c : cases) EXPECT_EQ(derived(c.sidecar), withSettings(c.expected)) << c.name;
    // Orientation passes through unchanged, with or without settings; rotation is always 0.
    EXPECT_EQ(XMPTransformState(std::nullopt, 6), with([](auto& t) { t.orientation = 6; }));
    // Settings are present here, so the expected state has the three zeros; with nullopt settings,
    // as in the check before, exposure, contrast and shadows stay absent. The rotation of 1.5 in
    // the settings must not reach the state.
    EXPECT_EQ(derived([](auto& s) { s.setRotationRadians(1.5f); }, 3), withSettings([](auto& t) { t.orientation = 3; }));
}

// A sidecar as Camera Raw and Lightroom write it: settings as attributes of one Description.
std::string cameraRawSidecar(const std::string& attributes) {
    // The attributes are spliced into the open start tag of the Description, so the argument may
    // hold attributes only and must begin with white space; the cases below begin with a line
    // break. HasCrop is False, which keeps a crop out of the state and out of its key.
    return R"(<x:xmpmeta xmlns:x="adobe:ns:meta/" x:xmptk="Adobe XMP Core 5.6-c011 79.156380, 2014/05/21-23:38:37">
 <rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
  <rdf:Description rdf:about=""
    xmlns:crs="http://ns.adobe.com/camera-raw-settings/1.0/"
   crs:WhiteBalance="As Shot")" +
           attributes + R"(
   crs:HasSettings="True"
   crs:HasCrop="False"/>
 </rdf:RDF>
</x:xmpmeta>
)";
}

// Three readers of one sidecar must agree on exposure, contrast and shadows: the state that names
// the cached file, the slider values of the develop, and the amounts of the quick develop. If they
// drifted apart, an image could be drawn with other values than its key stands for.
TEST(XMPTransformStateTests, EveryProcessVersionKeysWhatTheDevelopReads) {
    // Exposure and Contrast fall back to their older names; the older Shadows (the black clip
    // of processes 2003 and 2010) is read by nothing, so sidecars that differ only there
    // develop alike and share their key.
    struct Case {
        const char* name;
        const char* attributes;
        // Exposure is a float because the state narrows it, while contrast and shadows stay
        // doubles. The sidecar's +0.35 therefore has to arrive as 0.35f, which is not equal to the
        // double 0.35.
        float exposure;
        double contrast, shadows;
        const char* suffix;  // SHA-256 of the state's sorted JSON and "vt-develop-4", by Python
    };
    // The first two rows differ only in crs:Shadows, 5 against 20, and expect the same suffix. In
    // the third both generations are present, and +0.50 and +25 lose to the 2012 values 0.35 and
    // 10. In the fourth the older Shadows of 5 must not stand in for the missing 2012 one, so
    // shadows is 0. Fields without a column, such as Vibrance +8, are checked through the suffix.
    const Case cases[] = {
        {"process 2010", R"(
   crs:Version="6.7" crs:ProcessVersion="5.7" crs:Exposure="+0.50" crs:Shadows="5" crs:Brightness="+50"
   crs:Contrast="+25" crs:Saturation="0" crs:Vibrance="+8")",
         0.5f, 25, 0, "15684d6b"},
        {"process 2010, another black clip", R"(
   crs:Version="6.7" crs:ProcessVersion="5.7" crs:Exposure="+0.50" crs:Shadows="20" crs:Brightness="+50"
   crs:Contrast="+25" crs:Saturation="0" crs:Vibrance="+8")",
         0.5f, 25, 0, "15684d6b"},
        {"process 2012 with the older names kept", R"(
   crs:Version="7.0" crs:ProcessVersion="6.7" crs:Exposure="+0.50" crs:Shadows="5" crs:Contrast="+25"
   crs:Exposure2012="+0.35" crs:Contrast2012="+10" crs:Highlights2012="-30" crs:Shadows2012="+25"
   crs:Whites2012="0" crs:Blacks2012="-5")",
         0.35f, 10, 25, "62b4f6ec"},
        {"process 2012 without a 2012 Shadows", R"(
   crs:Version="7.0" crs:ProcessVersion="6.7" crs:Exposure2012="+0.35" crs:Shadows="5")",
         0.35f, 0, 0, "0079090f"},
        {"process 5", R"(
   crs:Version="15.4" crs:ProcessVersion="11.0" crs:Exposure2012="-0.65" crs:Contrast2012="-24"
   crs:Highlights2012="-44" crs:Shadows2012="+1" crs:Whites2012="+28" crs:Blacks2012="-21")",
         -0.65f, -24, 1, "dd7232d9"},
    };
    for (const Case& c : cases) {
        // Adds the case name to every failure in this pass, since the checks below do not print it
        // themselves.
        SCOPED_TRACE(c.name);
        const auto metadata = XMPParser().parse(cameraRawSidecar(c.attributes));
        // Both the metadata and its settings are dereferenced next, so a sidecar that did not
        // parse has to end the test here.
        ASSERT_TRUE(metadata && metadata->cameraRawSettings);
        const CameraRawSettings& settings = *metadata->cameraRawSettings;
        const XMPTransformState state(settings, std::nullopt);
        EXPECT_EQ(state.exposure, c.exposure);
        EXPECT_EQ(state.contrast, c.contrast);
        EXPECT_EQ(state.shadows, c.shadows);
        EXPECT_EQ(state.cacheKeySuffix(), c.suffix);

        // The develop engine reads the same three values from the sidecar...
        const std::vector<double> sliders = developSliderValues(settings);
        // The slider list is read by position: 0 is exposure, 3 is contrast and 4 is shadows.
        // Reordering it breaks these checks. Exposure is a double in the list and needs the same
        // narrowing to float as the state before the two can be equal.
        EXPECT_EQ(static_cast<float>(sliders[0]), c.exposure);
        EXPECT_EQ(sliders[3], c.contrast);
        EXPECT_EQ(sliders[4], c.shadows);
        // ...and the quick develop draws them from the key.
        const QuickDevelopAmounts amounts = QuickDevelopAmounts::from(state);
        EXPECT_EQ(amounts.exposureEV, double(c.exposure));
        // Contrast turns into a factor around 1 and shadows into a fraction: contrast 25 gives
        // 1.25, contrast -24 gives 0.76, and shadows 25 gives 0.25. The doubles are compared
        // exactly, without a tolerance.
        EXPECT_EQ(amounts.contrast, c.contrast / 100.0 + 1.0);
        EXPECT_EQ(amounts.shadowAmount, c.shadows / 100.0);
    }
}

TEST(XMPTransformStateTests, CropCountsOnlyBeyondTheFrameThresholdsAndIsPrinted) {
    struct Case {
        bool hasCrop;
        double left, top, right, bottom;
        const char* printed;  // nullptr: no crop
    };
    // The rows close in on the threshold from both sides: an edge moved by 0.0004 still counts as
    // the full frame, one moved by 0.0006 is a crop. The same holds at the far edges with 0.9996
    // and 0.9994. One edge beyond the threshold is enough.
    const Case cases[] = {
        {true, 0, 0, 1, 1, nullptr},
        {false, 0.1, 0.1, 0.9, 0.9, nullptr},
        {true, 0.9, 0.1, 0.1, 0.9, nullptr},  // invalid: normalised to the full frame
        {true, 0.0004, 0, 1, 1, nullptr},
        {true, 0, 0, 0.9996, 1, nullptr},
        {true, 0.0006, 0, 1, 1, "✂️ XMP Crop detected: top=0, left=0.0006, bottom=1, right=1\n"},
        {true, 0, 0, 1, 0.9994, "✂️ XMP Crop detected: top=0, left=0, bottom=0.9994, right=1\n"},
        {true, 0.1, 0.2, 0.9, 0.8, "✂️ XMP Crop detected: top=0.2, left=0.1, bottom=0.8, right=0.9\n"},
    };
    for (const Case& c : cases) {
        // The constructor prints as it derives the state, so capturing has to start before it.
        // GoogleTest allows one stdout capture at a time, which is why each pass must also end its
        // own.
        CaptureStdout();
        const XMPTransformState state = derived([&](CameraRawSettings& s) {
            s.hasCrop = c.hasCrop;
            s.cropLeft = c.left;
            s.cropTop = c.top;
            s.cropRight = c.right;
            s.cropBottom = c.bottom;
        });
        // Ends the capture before any check runs, so that the continue below cannot leave it open
        // for the next pass and failure messages are not swallowed.
        const std::string out = GetCapturedStdout();
        if (!c.printed) {
            // Comparing the whole state shows that a crop that does not count leaves nothing
            // behind, neither the flag nor any of the four edges.
            EXPECT_EQ(state, withSettings([](auto&) {})) << c.left << " " << c.right << " " << c.bottom;
            EXPECT_EQ(out, "");
            continue;
        }
        EXPECT_TRUE(state.hasCrop);
        // The edges pass through float on their way into the state: 0.1 is stored as
        // 0.10000000149011612, so a comparison with the plain double would fail. The printed line
        // still shows the short form, 0.1.
        EXPECT_EQ(state.cropLeft, static_cast<double>(static_cast<float>(c.left)));
        EXPECT_EQ(state.cropTop, static_cast<double>(static_cast<float>(c.top)));
        EXPECT_EQ(state.cropRight, static_cast<double>(static_cast<float>(c.right)));
        EXPECT_EQ(state.cropBottom, static_cast<double>(static_cast<float>(c.bottom)));
        EXPECT_EQ(out, c.printed);
    }
}

// Two questions are asked of each state. hasAdjustments counts geometry as well as tone and
// colour, while hasDevelopAdjustments leaves out orientation, rotation, crop and straighten. No
// row has the second true with the first false.
TEST(XMPTransformStateTests, NeutralityTests) {
    struct Case {
        const char* name;
        std::function<void(XMPTransformState&)> edit;
        bool adjusted, developAdjusted;
    };
    // A field that is present but neutral counts as no adjustment: exposure 0, saturation 0,
    // orientation 1, an empty LUT path, a flag that is off. NaN does count. Straighten has a
    // threshold, so 0.005 is ignored while 0.02 counts.
    const Case cases[] = {
        {"neutral", [](auto&) {}, false, false},
        {"orientation 1", [](auto& t) { t.orientation = 1; }, false, false},
        {"orientation 6", [](auto& t) { t.orientation = 6; }, true, false},
        {"rotation", [](auto& t) { t.rotation = 0.1f; }, true, false},
        {"exposure 0", [](auto& t) { t.exposure = 0.0f; }, false, false},
        {"exposure", [](auto& t) { t.exposure = -0.1f; }, true, true},
        {"exposure not a number", [](auto& t) { t.exposure = NAN; }, true, true},
        {"temperature 0", [](auto& t) { t.temperature = 0; }, false, false},
        {"tint", [](auto& t) { t.tint = 2; }, true, true},
        {"highlights", [](auto& t) { t.highlights = 1; }, true, true},
        {"contrast4", [](auto& t) { t.contrast4 = -1; }, true, true},
        {"saturation 0", [](auto& t) { t.saturation = 0; }, false, false},
        {"crop", [](auto& t) { t.hasCrop = true; }, true, false},
        {"crop edges without the flag", [](auto& t) { t.cropLeft = 0.2; t.cropRight = 0.5; }, false, false},
        {"straighten", [](auto& t) { t.pbStraighten = 0.02; }, true, false},
        {"small straighten", [](auto& t) { t.pbStraighten = 0.005; }, false, false},
        {"print simulation off", [](auto& t) { t.printSimulation = false; }, false, false},
        {"print simulation", [](auto& t) { t.printSimulation = true; }, true, true},
        {"CMYK simulation", [](auto& t) { t.cmykSimulation = true; }, true, true},
        {"denoise", [](auto& t) { t.denoise = true; }, true, true},
        {"empty LUT path", [](auto& t) { t.lutPath = ""; }, false, false},
        {"LUT name", [](auto& t) { t.lutName = "Film"; }, true, true},
        {"curve", [](auto& t) { t.pbCurve = "0,0;1,1"; }, true, true},
        {"wheels", [](auto& t) { t.pbColorWheels = "x"; }, true, true},
        {"HSL", [](auto& t) { t.pbHSLCurves = "x"; }, true, true},
        {"grain", [](auto& t) { t.grain = 3; }, true, true},
        {"plug-in", [](auto& t) { t.ofxPlugin = "com.fx"; }, true, true},
        {"fields that never adjust",
         [](auto& t) {
             // All six are set at once, so the row fails if any one of them starts to count by
             // itself. They qualify other fields: a LUT domain without a LUT, or parameters
             // without a plug-in, have nothing to act on.
             t.preserveColors = false; t.preserveHighlights = false; t.lutDomain = 2; t.lutEnabled = false;
             t.ofxParams = "a=1"; t.ofxEnabled = false;
         },
         false, false},
    };
    for (const Case& c : cases) {
        const XMPTransformState state = with(c.edit);
        EXPECT_EQ(state.hasAdjustments(), c.adjusted) << c.name;
        EXPECT_EQ(state.hasDevelopAdjustments(), c.developAdjusted) << c.name;
    }
}

// Equality is stricter than neutrality: two states without adjustments may still be unequal.
// States that compare equal must share both hash and key suffix, or a lookup would miss an entry
// that belongs to them.
TEST(XMPTransformStateTests, EqualityAndHashCoverEveryField) {
    const XMPTransformState neutral;
    // Temperature 0 and an absent temperature both count as unadjusted, yet equality and the key
    // tell them apart because one is present and the other is not.
    const XMPTransformState zeroTemperature = with([](auto& t) { t.temperature = 0; });
    EXPECT_FALSE(zeroTemperature.hasAdjustments());
    EXPECT_NE(zeroTemperature, neutral);  // same file names, yet not valid for each other
    EXPECT_NE(zeroTemperature.cacheKeySuffix(), neutral.cacheKeySuffix());

    const XMPTransformState plugInOff = with([](auto& t) { t.ofxEnabled = false; });
    EXPECT_NE(plugInOff, neutral);
    EXPECT_NE(plugInOff.cacheKeySuffix(), neutral.cacheKeySuffix());

    const XMPTransformState notANumber = with([](auto& t) { t.contrast = NAN; });
    // The same object is on both sides: a NaN field makes a state unequal even to itself, so it
    // could not be found again as a key in an unordered container.
    EXPECT_NE(notANumber, notANumber);

    // -0.0 equals 0.0 but has other bits and may print as "-0". Hashing the raw bits or writing
    // the sign into the JSON would give equal states different hashes or suffixes.
    const XMPTransformState negativeZero = with([](auto& t) { t.exposure = -0.0f; t.contrast = -0.0; });
    const XMPTransformState positiveZero = with([](auto& t) { t.exposure = 0.0f; t.contrast = 0.0; });
    EXPECT_EQ(negativeZero, positiveZero);
    EXPECT_EQ(std::hash<XMPTransformState>{}(negativeZero), std::hash<XMPTransformState>{}(positiveZero));
    EXPECT_EQ(negativeZero.cacheKeySuffix(), positiveZero.cacheKeySuffix());

    const XMPTransformState orientation6 = with([](auto& t) { t.orientation = 6; });
    EXPECT_EQ(std::hash<XMPTransformState>{}(orientation6), std::hash<XMPTransformState>{}(XMPTransformState(std::nullopt, 6)));
    // A hash may collide in general; this pair is checked to show that orientation takes part in
    // the hash at all.
    EXPECT_NE(std::hash<XMPTransformState>{}(orientation6), std::hash<XMPTransformState>{}(neutral));
}

// Fixed suffixes pin down everything that goes into the key: field names, their order, number
// formatting and the version text. A change to any of these gives existing cached files new names,
// and this test makes that visible.
TEST(XMPTransformStateTests, KeySuffixOfKnownStates) {
    // SHA-256 of the sorted compact JSON followed by "vt-develop-4", checked with sha256sum.
    EXPECT_EQ(XMPTransformState().cacheKeySuffix(), "440262db");  // {"hasCrop":false,"rotation":0}
    EXPECT_EQ(XMPTransformState(std::nullopt, std::nullopt).cacheKeySuffix(), "440262db");
    // The float has to be written in its own short form, 0.3. Widened to double first, it would
    // print as 0.30000001192092896 and lead to another suffix.
    EXPECT_EQ(with([](auto& t) { t.exposure = 0.3f; }).cacheKeySuffix(), "e7640088");
    EXPECT_EQ(XMPTransformState(std::nullopt, 6).cacheKeySuffix(), "8bbf1e90");

    // The crop set below makes the constructor print a line; capturing keeps it out of the test's
    // output, and the captured text is dropped.
    CaptureStdout();
    const XMPTransformState rich = derived(
        [](CameraRawSettings& s) {
            s.exposure2012 = 0.3;
            s.contrast2012 = 12.5;
            // A zero that is present must stay present, so the JSON below contains "shadows":0,
            // while fields never set, such as saturation, do not appear.
            s.shadows2012 = 0;
            s.temperature = 5600;
            s.tint = -3;
            s.hasCrop = true;
            s.cropLeft = 0.1;
            s.cropTop = 0.2;
            s.cropRight = 0.9;
            s.cropBottom = 0.8;
            s.lutPath = "/luts/a.cube";
            s.pbCurve = "0,0;1,1";
            // Off is kept because exposure 0.3 and contrast 12.5 both push the image; without such
            // a push the derivation would drop it and the expected JSON would lack the key.
            s.preserveHighlights = false;
        },
        6);
    GetCapturedStdout();
    const auto json = platform::toJSON(Value(*rich.jsonObject()), {.pretty = false});
    // Keys are sorted and absent fields left out, which makes the text, and so the hash,
    // independent of the order of assignment. The crop edges show the digits of a float widened to
    // double, whereas exposure, still a float, prints as 0.3.
    EXPECT_EQ(json,
              R"({"contrast":12.5,"cropBottom":0.800000011920929,"cropLeft":0.10000000149011612,)"
              R"("cropRight":0.8999999761581421,"cropTop":0.20000000298023224,"exposure":0.3,"hasCrop":true,)"
              R"("lutPath":"/luts/a.cube","orientation":6,"pbCurve":"0,0;1,1","preserveHighlights":false,)"
              R"("rotation":0,"shadows":0,"temperature":5600,"tint":-3})");
    EXPECT_EQ(rich.cacheKeySuffix(), "14306f24");

    // A state the encoder refuses keys as eight zeros.
    EXPECT_EQ(with([](auto& t) { t.exposure = NAN; }).cacheKeySuffix(), "00000000");
    // JSON has no number for infinity, just as it has none for NaN.
    EXPECT_EQ(with([](auto& t) { t.grain = INFINITY; }).cacheKeySuffix(), "00000000");
    // These two bytes are not valid UTF-8, so they cannot become a JSON string.
    EXPECT_EQ(with([](auto& t) { t.lutName = std::string("\xff\xfe"); }).cacheKeySuffix(), "00000000");
}

// Sends the emptiest and the fullest state through JSON text and back, with values picked to break
// a lossy conversion: extreme doubles, the limits of 64-bit integers, and strings that need
// escaping.
TEST(XMPTransformStateTests, JSONRoundTripKeepsEveryValue) {
    XMPTransformState full;
    full.rotation = 1.5707964f;
    full.exposure = 0.1f;
    // Would become 0 if it passed through a float. Likewise 0.30000000000000004 below needs all
    // its 17 digits to come back as the same double.
    full.contrast = 1e-300;
    full.highlights = -2.5;
    full.shadows = 0.30000000000000004;
    full.whites = 1;
    full.blacks = -1;
    full.saturation = 3;
    full.vibrance = 4;
    full.density = 5;
    full.densitySmart = 6;
    full.saturationSmart = 7;
    full.saturationLab = 8;
    full.contrast2 = 9;
    full.contrast3 = 10;
    // Larger than a 64-bit integer can hold, whose maximum is about 9.2e18, so a whole number like
    // this must still be read back as a double.
    full.contrast4 = 1e20;
    full.preserveColors = false;
    full.printSimulation = true;
    full.lutPath = "/Users/ö/LUTs/a \"b\".cube";
    full.lutName = "Kodak 2383";
    full.cmykSimulation = true;
    full.pbCurve = "0.0000,0.0000;1.0000,1.0000";
    full.pbStraighten = -0.02;
    full.pbColorWheels = "0.1,0.2";
    full.pbHSLCurves = "0:0,0.5|1,0.5";
    full.grain = 25;
    // A double cannot represent 9223372036854775807 exactly, so integers must not travel through
    // one in either direction.
    full.lutDomain = std::numeric_limits<std::int64_t>::max();
    full.lutEnabled = false;
    full.ofxPlugin = "com.fx\nline";
    full.ofxParams = "{\"a\":[1]}";
    full.ofxEnabled = false;
    full.denoise = true;
    full.temperature = 5500;
    full.tint = std::numeric_limits<std::int64_t>::min();
    full.cropTop = 0.2;
    full.cropLeft = 0.10000000149011612;
    full.cropBottom = 0.8;
    full.cropRight = 0.9;
    full.hasCrop = true;
    full.preserveHighlights = false;
    full.orientation = 8;

    for (const XMPTransformState& state : {XMPTransformState(), full}) {
        const auto object = state.jsonObject();
        ASSERT_TRUE(object);
        // Line breaks and indentation must make no difference to what is read back.
        for (bool pretty : {false, true}) {
            const auto parsed = platform::parseJSON(platform::toJSON(Value(*object), {.pretty = pretty}));
            ASSERT_TRUE(parsed);
            const auto decoded = XMPTransformState::fromJSON(parsed.value());
            ASSERT_TRUE(decoded);
            EXPECT_EQ(*decoded, state);
            EXPECT_EQ(decoded->cacheKeySuffix(), state.cacheKeySuffix());
        }
    }
    // One key for each field assigned above. A new field needs an assignment there and a higher
    // count here, or the round trip does not cover it. The default state writes 2 keys, rotation
    // and hasCrop, which are not optional.
    EXPECT_EQ(full.jsonObject()->size(), 41u);
    EXPECT_EQ(XMPTransformState().jsonObject()->size(), 2u);
}

TEST(XMPTransformStateTests, DecodingRules) {
    struct Case {
        const char* json;
        std::optional<XMPTransformState> expected;
    };
    // rotation and hasCrop are required and must have the right kind. For the other fields null
    // means absent, but a wrong kind refuses the whole state instead of dropping the field.
    // Unknown keys are ignored. An integer field takes 5000.0 but not 5.5, and a double field
    // takes the integer 7. 1e39 is refused because a float ends near 3.4e38.
    const Case cases[] = {
        {R"({"rotation":0,"hasCrop":false})", XMPTransformState()},
        {R"({"rotation":0})", std::nullopt},
        {R"({"hasCrop":false})", std::nullopt},
        {R"({"rotation":"0","hasCrop":false})", std::nullopt},
        {R"({"rotation":null,"hasCrop":false})", std::nullopt},
        {R"({"rotation":1e39,"hasCrop":false})", std::nullopt},  // does not fit a float
        {R"({"rotation":0,"hasCrop":0})", std::nullopt},
        {R"({"rotation":0,"hasCrop":false,"extra":[1,2]})", XMPTransformState()},
        {R"({"rotation":0,"hasCrop":false,"temprature":5000})", XMPTransformState()},  // misspelt: absent
        {R"({"rotation":0,"hasCrop":false,"exposure":"0.5"})", std::nullopt},
        {R"({"rotation":0,"hasCrop":false,"exposure":null})", XMPTransformState()},
        {R"({"rotation":0,"hasCrop":false,"temperature":5.5})", std::nullopt},
        {R"({"rotation":0,"hasCrop":false,"temperature":5000.0})", with([](auto& t) { t.temperature = 5000; })},
        {R"({"rotation":0,"hasCrop":false,"contrast":7})", with([](auto& t) { t.contrast = 7; })},
        {R"({"rotation":0,"hasCrop":false,"denoise":1})", std::nullopt},
        {R"({"rotation":0,"hasCrop":false,"lutName":3})", std::nullopt},
        {R"([0,false])", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto parsed = platform::parseJSON(c.json);
        // Each text is well-formed JSON, so a nullopt in the next check comes from the decoding
        // rules and not from the parser.
        ASSERT_TRUE(parsed) << c.json;
        EXPECT_EQ(XMPTransformState::fromJSON(parsed.value()), c.expected) << c.json;
    }
}

}  // namespace
}  // namespace vt
