// SPDX-License-Identifier: GPL-3.0-or-later
#include "Editor/Persist/SettingsSignature.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

using RawDevelopClipboard::Payload;

// Pins the text that settingsSignature builds from a Payload and the differences between two
// payloads that change it. One test spells out the full signature of a default Payload. The others
// compare whole signatures with that neutral one, so they rely on it to stay the same from call to
// call.
TEST(SettingsSignature, NeutralSettingsGiveTheDocumentedText) {
    std::string zeros;
    for (int i = 0; i < 12; ++i) zeros += i ? ",0.0000" : "0.0000";
    EXPECT_EQ(settingsSignature(Payload{}),
              zeros + "||H1C1P0K0|@|0.0000;0.0000;0.5000;0.5000;1.0000;1.0000|S0.000|CR0.0000,0.0000,1.0000,1.0000"
                      "|D0|LE1|X|XP|XE1|W|HS|WE1|HE1|DN0");
}

TEST(SettingsSignature, DefaultProfileNamesAreOneProfile) {
    Payload none;
    for (const char* name : {"sRGB (default)", "sRGB (predefinito)", "Embedded", ""}) {
        Payload p;
        p.profileName = name;
        EXPECT_EQ(settingsSignature(p), settingsSignature(none)) << name;
    }
    Payload p3;
    p3.profileName = "Display P3";
    EXPECT_NE(settingsSignature(p3), settingsSignature(none));
}

TEST(SettingsSignature, SwitchesAndDomainCountButSubPrecisionSlidersDoNot) {
    const std::string base = settingsSignature(Payload{});
    Payload tiny;
    // Values are written with four decimals, so 0.00004 becomes 0.0000 and the text equals the
    // neutral one.
    tiny.values[0] = 0.00004;
    EXPECT_EQ(settingsSignature(tiny), base);

    Payload domain, lutOff, ofxOff, wheelsOff, highlightsOff;
    domain.lutDomain = 2;
    lutOff.lutEnabled = false;
    ofxOff.ofxEnabled = false;
    wheelsOff.wheelsEnabled = false;
    highlightsOff.preserveHighlights = false;
    for (const Payload* p : {&domain, &lutOff, &ofxOff, &wheelsOff, &highlightsOff})
        EXPECT_NE(settingsSignature(*p), base);
    // The loop above accepts any difference; this ties the domain to its own field, which reads D0
    // when neutral.
    EXPECT_NE(settingsSignature(domain).find("|D2|"), std::string::npos);

    // Neutral wheels contribute nothing, as if there were none.
    Payload neutralWheels;
    neutralWheels.colorWheels = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0.12, 0.22, 0.22};
    EXPECT_EQ(settingsSignature(neutralWheels), base);
}

}  // namespace
}  // namespace vt
