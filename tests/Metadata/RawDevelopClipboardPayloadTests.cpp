// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/DevelopXMP/RawDevelopClipboardPayload.h"

#include "Metadata/DevelopXMP/DevelopNeutrality.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>

namespace vt {
namespace {

using RawDevelopClipboard::Payload;
namespace Mask = RawDevelopClipboard::EditsMask;

// Pins the JSON form of a copied set of raw develop settings: the exact text written, what
// decoding accepts, replaces or refuses, and which groups of edits a payload reports in its mask.
// Most tests go through two helpers, one that turns a payload into its sorted text and one that
// parses text back, so payloads are largely compared by comparing their texts. The neutral and the
// full signature serve as fixed reference texts for those comparisons.
std::string signature(const Payload& payload) {
    auto data = payload.sortedJSONData();
    // EXPECT does not stop the test, so a failed encoding goes on as an empty text, and the
    // caller's comparison fails too instead of reading an empty optional.
    EXPECT_TRUE(data.has_value());
    return data.value_or("");
}

Payload decoded(std::string_view json) {
    auto result = Payload::fromJSON(json);
    EXPECT_TRUE(result.ok()) << json << ": " << (result.ok() ? "" : result.error().message);
    // After a failed parse the caller gets a default payload, so the remaining checks still run
    // without touching a missing result.
    return result.ok() ? *result : Payload{};
}

// Unset optional texts such as profileName, lutPath and ofxPlugin leave no key at all, while every
// switch, list and number is written even at its default. A new field with a default that is
// written changes this text.
constexpr std::string_view neutralSignature =
    R"({"cmykSimulation":false,"colorWheels":[],"crop":{"bottom":1,"left":0,"right":1,"top":0},"denoise":false,)"
    R"("hslCurves":[],"hslEnabled":true,"lutDomain":0,"lutEnabled":true,"ofxEnabled":true,"preserveColors":true,)"
    R"("preserveHighlights":true,"printSimulation":false,"straighten":0,"toneCurve":[0,0,0.5,0.5,1,1],)"
    R"("values":[0,0,0,0,0,0,0,0,0,0,0,0],"wheelsEnabled":true})";

TEST(RawDevelopClipboardPayloadTests, NeutralRecord) {
    Payload neutral = decoded(R"({"values":[0,0,0,0,0,0,0,0,0,0,0,0]})");
    EXPECT_EQ(signature(neutral), neutralSignature);
    // A default-constructed payload must already hold the twelve zero sliders and the same
    // defaults that decoding fills in.
    EXPECT_EQ(signature(Payload{}), neutralSignature);
    EXPECT_EQ(neutral.editsMask(), 0u);
    EXPECT_TRUE(toneCurveIsIdentity(neutral.toneCurve));
}

// Sets all the optional texts and moves most other fields off their defaults, so that a field lost
// on the way shows up in the signature. cmykSimulation, preserveColors, ofxEnabled and
// wheelsEnabled stay as they are. Any change here must be repeated in fullSignature and in the
// shuffled text below.
Payload fullPayload() {
    Payload p;
    p.values = {0.35, 5500, -7, 12, -20, 3, 4, 5, 6, 7, 8, 0.1};
    p.profileName = "Display P3 \"wide\"";
    p.preserveHighlights = false;
    p.printSimulation = true;
    p.lutPath = "/home/me/LUTs/Film \xC3\xA9.cube";
    p.lutName = "Film \xC3\xA9";
    p.toneCurve = {0, 0, 0.1f, 0.3f, 1, 1};
    p.straighten = -1.23f;
    p.crop = {0.1f, 0.2f, 0.9f, 0.8f};
    p.lutDomain = 3;
    p.lutEnabled = false;
    p.ofxPlugin = "com.example.film";
    p.ofxParams = "a=0.25;b=1,x";
    p.colorWheels = {0.05, 0, 0, 0, -0.02, 0, 0, 0, 0, 0, 0, 0.1, 1, 1, 1, 1.2};
    p.hslCurves = {2, 0, 0.5, 1, 0.4, 0, 0, 0, 0, 0};
    p.hslEnabled = false;
    p.denoise = true;
    return p;
}

// Floats appear in their own shortest form (0.1, not 0.10000000149011612), keys are sorted at
// every level, and nothing is indented.
constexpr std::string_view fullSignature =
    R"({"cmykSimulation":false,"colorWheels":[0.05,0,0,0,-0.02,0,0,0,0,0,0,0.1,1,1,1,1.2],)"
    R"("crop":{"bottom":0.8,"left":0.1,"right":0.9,"top":0.2},"denoise":true,"hslCurves":[2,0,0.5,1,0.4,0,0,0,0,0],)"
    R"("hslEnabled":false,"lutDomain":3,"lutEnabled":false,"lutName":"Film é","lutPath":"/home/me/LUTs/Film é.cube",)"
    R"("ofxEnabled":true,"ofxParams":"a=0.25;b=1,x","ofxPlugin":"com.example.film","preserveColors":true,)"
    R"("preserveHighlights":false,"printSimulation":true,"profileName":"Display P3 \"wide\"","straighten":-1.23,)"
    R"("toneCurve":[0,0,0.1,0.3,1,1],"values":[0.35,5500,-7,12,-20,3,4,5,6,7,8,0.1],"wheelsEnabled":true})";

TEST(RawDevelopClipboardPayloadTests, CanonicalFormIsPinnedAndStable) {
    EXPECT_EQ(signature(fullPayload()), fullSignature);
    // Decoding the canonical text and encoding it again must give the same bytes, so two payloads
    // with equal content can be compared as text.
    EXPECT_EQ(signature(decoded(fullSignature)), fullSignature);

    // Key order and white space do not matter.
    Payload shuffled = decoded(R"({
        "wheelsEnabled" : true, "values" : [0.35, 5500, -7, 12, -20, 3, 4, 5, 6, 7, 8, 0.1],
        "toneCurve" : [0, 0, 0.1, 0.3, 1, 1], "straighten" : -1.23, "profileName" : "Display P3 \"wide\"",
        "printSimulation" : true, "preserveHighlights" : false, "preserveColors" : true,
        "ofxPlugin" : "com.example.film", "ofxParams" : "a=0.25;b=1,x", "ofxEnabled" : true,
        "lutPath" : "/home/me/LUTs/Film \u00e9.cube", "lutName" : "Film é", "lutEnabled" : false, "lutDomain" : 3.0,
        "hslEnabled" : false, "hslCurves" : [2, 0, 0.5, 1, 0.4, 0, 0, 0, 0, 0], "denoise" : true,
        "crop" : {"top" : 0.2, "right" : 0.9, "left" : 0.1, "bottom" : 0.8},
        "colorWheels" : [0.05, 0, 0, 0, -0.02, 0, 0, 0, 0, 0, 0, 0.1, 1, 1, 1, 1.2], "cmykSimulation" : false
    })");
    // The shuffled text also writes é once as an escape and once as raw UTF-8, and lutDomain as
    // 3.0; both come out in the one canonical spelling.
    EXPECT_EQ(signature(shuffled), fullSignature);
}

// Sends edge values and thousands of random floats through text and back. The shortest decimal
// form is only acceptable if it parses to the very same float, from the smallest denormal up to
// the largest finite value.
TEST(RawDevelopClipboardPayloadTests, FloatsReadBackBitForBit) {
    std::vector<float> floats = {0.1f,
                                 1.0f / 3,
                                 -1.23456f,
                                 0.0005f,
                                 16777216.0f,
                                 1e10f,
                                 3e38f,
                                 std::numeric_limits<float>::max(),
                                 std::numeric_limits<float>::lowest(),
                                 std::numeric_limits<float>::min(),
                                 std::numeric_limits<float>::denorm_min()};
    // A fixed seed gives the same numbers on every run, so a failure can be repeated.
    std::mt19937 random(20240611);
    while (floats.size() < 5000) {
        // Reinterpreting random bits reaches all exponents and both signs, which a uniform
        // distribution over a range would hardly do. Infinities and NaNs are dropped because they
        // cannot be encoded.
        float f = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
        if (std::isfinite(f)) floats.push_back(f);
    }
    Payload p;
    p.toneCurve = floats;
    p.straighten = floats[2];
    std::string text = signature(p);

    Payload back = decoded(text);
    // ASSERT rather than EXPECT, because the loop indexes both lists and must not run on a shorter
    // one.
    ASSERT_EQ(back.toneCurve.size(), floats.size());
    for (std::size_t i = 0; i < floats.size(); ++i) {
        float expected = floats[i] == 0 ? 0.0f : floats[i];  // negative zero is written as zero
        // Compares bits, since == would let a negative zero pass as zero.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(back.toneCurve[i]), std::bit_cast<std::uint32_t>(expected))
            << i << ": " << floats[i];
    }
    EXPECT_EQ(back.straighten, floats[2]);
    EXPECT_EQ(signature(back), text);
}

// Zero and negative zero are equal settings, so they must not produce different signatures. Both
// the float and the double path are covered, through straighten and values.
TEST(RawDevelopClipboardPayloadTests, NegativeZeroIsWrittenAsZero) {
    Payload p;
    p.values = {-0.0};
    p.straighten = -0.0f;
    std::string text = signature(p);
    EXPECT_NE(text.find(R"("straighten":0,)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("values":[0])"), std::string::npos) << text;
}

// JSON has no spelling for NaN or infinity, so one such number in any of these fields makes the
// whole encoding return nothing, not a text with a gap or a null.
TEST(RawDevelopClipboardPayloadTests, NonFiniteNumbersHaveNoJSONForm) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    std::function<void(Payload&)> changes[] = {
        [&](Payload& p) { p.straighten = nan; },
        [&](Payload& p) { p.values[3] = inf; },
        [&](Payload& p) { p.toneCurve[1] = nan; },
        [&](Payload& p) { p.crop.right = nan; },
        [&](Payload& p) { p.colorWheels = {-inf}; },
        [&](Payload& p) { p.hslCurves = {1, 0, nan}; },
    };
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        // A fresh payload for each change, so that only one field is bad at a time.
        Payload p;
        changes[i](p);
        EXPECT_FALSE(p.jsonValue().has_value()) << i;
        EXPECT_FALSE(p.sortedJSONData().has_value()) << i;
    }
}

TEST(RawDevelopClipboardPayloadTests, DecodingFallsBackToDefaults) {
    // Only "values": every other field as in the neutral record; a short slider list stays short.
    std::string onlyValues = signature(decoded(R"({"values":[1.5]})"));
    // The list from the text replaces the twelve default sliders; it is not padded, so "values" is
    // written as [1.5].
    Payload expected;
    expected.values = {1.5};
    EXPECT_EQ(onlyValues, signature(expected));

    // Null counts as absent, unknown keys are ignored, a whole-number double is an integer.
    EXPECT_EQ(signature(decoded(R"({"values":[1.5],"profileName":null,"lutPath":null,"crop":null,"toneCurve":null,)"
                                R"("preserveHighlights":null,"lutDomain":null,"straighten":null,"colorWheels":null,)"
                                R"("future":{"x":[1]}})")),
              onlyValues);
    EXPECT_EQ(decoded(R"({"values":[],"lutDomain":2.0})").lutDomain, 2);
    // An extra key inside the crop is ignored too.
    EXPECT_EQ(decoded(R"({"values":[],"crop":{"left":0.1,"top":0.2,"right":0.9,"bottom":0.8,"z":"x"}})").crop,
              (RawCropRect{0.1f, 0.2f, 0.9f, 0.8f}));
}

// "values" is the one required key, and a field of the wrong type fails the whole record instead
// of falling back to its default. Null is accepted for an entire field, but not for a crop edge or
// a list element. Since "values":[0] decodes by itself, the later texts each fail through the one
// field they add.
TEST(RawDevelopClipboardPayloadTests, DecodingFailures) {
    const char* texts[] = {
        R"({})",
        R"({"values":null})",
        R"([0,0,0])",
        R"({"values":"0"})",
        R"({"values":[0,"1"]})",
        R"({"values":[1e400]})",  // beyond the double range
        R"({"values":[0],"crop":{"left":0,"top":0,"right":1}})",  // three keys of four
        R"({"values":[0],"crop":{"left":0,"top":0,"right":1,"bottom":null}})",
        R"({"values":[0],"crop":[0,0,1,1]})",
        R"({"values":[0],"lutDomain":1.5})",
        R"({"values":[0],"lutDomain":"1"})",
        R"({"values":[0],"straighten":"1"})",
        R"({"values":[0],"straighten":1e39})",  // beyond the float range
        R"({"values":[0],"toneCurve":[0,null]})",
        R"({"values":[0],"preserveHighlights":1})",
        R"({"values":[0],"profileName":5})",
        R"({"values":[0],"hslCurves":{}})",
        R"({"values":[0])",
    };
    for (const char* text : texts) EXPECT_FALSE(Payload::fromJSON(text).ok()) << text;
}

// A crop that breaks the rules is replaced by the full image as a whole, not clamped, and decoding
// still succeeds. Each span must exceed 0.001: a right edge of 0.001 with left at 0 is dropped,
// while 0.0011 is kept.
TEST(RawDevelopClipboardPayloadTests, DecodedCropMustLieInsideTheImage) {
    const RawCropRect full{};
    struct Case {
        const char* crop;
        RawCropRect expected;
    } cases[] = {
        {R"({"left":0.1,"top":0.2,"right":0.9,"bottom":0.8})", {0.1f, 0.2f, 0.9f, 0.8f}},
        {R"({"left":-0.01,"top":0,"right":1,"bottom":1})", full},
        {R"({"left":0,"top":0,"right":1,"bottom":1.0001})", full},
        {R"({"left":0.25,"top":0,"right":0.251,"bottom":1})", full},  // span below 0.001 in floats
        {R"({"left":0,"top":0,"right":0.001,"bottom":1})", full},     // span equal to 0.001
        {R"({"left":0,"top":0.5,"right":1,"bottom":0.5})", full},
        {R"({"left":0.9,"top":0,"right":0.1,"bottom":1})", full},      // reversed
        {R"({"left":0,"top":0,"right":0.0011,"bottom":1})", {0, 0, 0.0011f, 1}},
    };
    for (const auto& c : cases) {
        Payload p = decoded(std::string(R"({"values":[],"crop":)") + c.crop + "}");
        EXPECT_EQ(p.crop, c.expected) << c.crop;
    }
}

// Each case changes one thing and compares the entire mask, so a stray extra bit fails as well.
// The cases sit on both sides of each limit: a slider counts from a magnitude of 0.0001,
// straighten from 0.01, and a crop edge once it is more than 0.0005 from its border. Content
// behind a disabled switch reports nothing.
TEST(RawDevelopClipboardPayloadTests, EditsMask) {
    // Only the leading 0.1 is an edit; the zeros and the four closing ones are the resting values.
    // The list needs its 16 numbers, as the case with 15 reports nothing even though all of them
    // are 5.
    const std::vector<double> movedWheels = {0.1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1};
    const std::vector<double> movedHSL = {1, 0.5, 0.7};
    struct Case {
        const char* what;
        std::function<void(Payload&)> change;
        std::uint64_t mask;
    } cases[] = {
        {"slider at 0.0001", [](Payload& p) { p.values[11] = -0.0001; }, Mask::basic},
        {"slider below 0.0001", [](Payload& p) { p.values[0] = 0.00009; }, 0},
        {"no sliders", [](Payload& p) { p.values.clear(); }, 0},
        {"profile", [](Payload& p) { p.profileName = "Display P3"; }, Mask::basic},
        {"default profile", [](Payload& p) { p.profileName = "sRGB (predefinito)"; }, 0},
        {"profile case differs", [](Payload& p) { p.profileName = "sRGB (Default)"; }, Mask::basic},
        {"wheels", [&](Payload& p) { p.colorWheels = movedWheels; }, Mask::basic},
        {"wheels off", [&](Payload& p) { p.colorWheels = movedWheels; p.wheelsEnabled = false; }, 0},
        {"wheels of 15 numbers", [](Payload& p) { p.colorWheels.assign(15, 5); }, 0},
        {"HSL", [&](Payload& p) { p.hslCurves = movedHSL; }, Mask::basic},
        {"HSL off", [&](Payload& p) { p.hslCurves = movedHSL; p.hslEnabled = false; }, 0},
        {"film", [](Payload& p) { p.printSimulation = true; }, Mask::filmSimulation},
        {"print", [](Payload& p) { p.cmykSimulation = true; }, Mask::printSimulation},
        {"LUT path", [](Payload& p) { p.lutPath = "/l/a.cube"; }, Mask::lut},
        {"LUT name", [](Payload& p) { p.lutName = "a"; }, Mask::lut},
        {"LUT off", [](Payload& p) { p.lutName = "a"; p.lutEnabled = false; }, 0},
        {"LUT empty texts", [](Payload& p) { p.lutPath = ""; p.lutName = ""; }, 0},
        {"plug-in", [](Payload& p) { p.ofxPlugin = "com.x"; }, Mask::ofx},
        {"plug-in off", [](Payload& p) { p.ofxPlugin = "com.x"; p.ofxEnabled = false; }, 0},
        {"plug-in empty", [](Payload& p) { p.ofxPlugin = ""; p.ofxParams = "a=1"; }, 0},
        {"straighten 0.01", [](Payload& p) { p.straighten = 0.01f; }, Mask::geometry},
        {"straighten -0.01", [](Payload& p) { p.straighten = -0.01f; }, Mask::geometry},
        {"straighten 0.0099", [](Payload& p) { p.straighten = 0.0099f; }, 0},
        {"crop left 0.0005", [](Payload& p) { p.crop.left = 0.0005f; }, 0},
        {"crop left 0.0006", [](Payload& p) { p.crop.left = 0.0006f; }, Mask::geometry},
        {"crop bottom 0.9995", [](Payload& p) { p.crop.bottom = 0.9995f; }, 0},
        {"crop bottom 0.9994", [](Payload& p) { p.crop.bottom = 0.9994f; }, Mask::geometry},
        {"tone curve", [](Payload& p) { p.toneCurve[3] = 0.6f; }, Mask::toneCurve},
        {"tone curve near the diagonal", [](Payload& p) { p.toneCurve[3] = 0.502f; }, 0},
        {"tone curve of 5 numbers", [](Payload& p) { p.toneCurve = {0, 1, 0, 1, 0}; }, 0},
        {"switches that set nothing",
         [](Payload& p) {
             // These settings travel in the payload but do not count as edits by themselves, so
             // the mask stays 0.
             p.denoise = true;
             p.preserveHighlights = p.preserveColors = false;
             p.lutDomain = 2;
         },
         0},
        {"everything",
         [](Payload& p) {
             // One edit for each of the seven mask names used above; 127 is the lowest seven bits
             // all set. The curve here has just two points, and its first one, at 0 and 0.2, lies
             // off the diagonal.
             p.values[0] = 1;
             p.printSimulation = p.cmykSimulation = true;
             p.lutName = "a";
             p.ofxPlugin = "b";
             p.straighten = 2;
             p.toneCurve = {0, 0.2f, 1, 1};
         },
         127},
    };
    for (const auto& c : cases) {
        // Starting from the neutral payload matters, as its mask is 0 and the bits found can only
        // come from this case's change.
        Payload p;
        c.change(p);
        EXPECT_EQ(p.editsMask(), c.mask) << c.what;
    }
}

}  // namespace
}  // namespace vt
