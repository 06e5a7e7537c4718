// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/DevelopXMP/PayloadXMPConversion.h"

#include "Metadata/Parsing/XMPParser.h"
#include "Metadata/Serialization/XMPSerializer.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

using RawDevelopClipboard::Payload;

Payload throughSidecar(const Payload& payload) {
    XMPMetadata metadata;
    metadata.cameraRawSettings = storePayloadInCameraRawSettings(payload, CameraRawSettings{});
    std::string text = XMPSerializer::serialize(metadata);
    XMPParser parser;
    auto parsed = parser.parse(text);
    EXPECT_TRUE(parsed.has_value()) << text;
    return RawDevelopClipboard::payloadFromXMP(parsed.value_or(XMPMetadata{}));
}

// Values chosen within what the sidecar's value forms keep: Exposure to two decimals, Contrast
// and Shadows whole, crop edges to six decimals, straighten to three, curves and wheels to four.
Payload editedPayload() {
    Payload p;
    p.values = {0.35, 5500, -7, 12, -20, 3, 4, 5, 6, 7, 8, 25};
    p.profileName = "Display P3";
    p.preserveHighlights = false;
    p.printSimulation = true;
    p.lutPath = "/home/me/LUTs/Film & \"Look\" <1>.cube";
    p.lutName = "Film & \"Look\" <1>";
    p.toneCurve = {0, 0.05f, 0.25f, 0.3f, 0.75f, 0.8f, 1, 0.95f};
    p.straighten = -1.235f;
    p.crop = {0.1f, 0.2f, 0.9f, 0.75f};
    p.lutDomain = 3;
    p.ofxPlugin = "com.example.film";
    p.ofxParams = "a=0.25;b=1,x;na%3Bme=%312,50%25";
    p.colorWheels = {0.05, 0, 0, 0, -0.02, 0, 0, 0, 0, 0, 0, 0.1, 1, 1, 1, 1.2, 0.12, 0.3, 0.22};
    p.hslCurves = {2, 0, 0.5, 1, 0.4, 0, 0, 0, 3, 0.2, 0.5, 0.5, 0.6, 0.8, 0.5, 0};
    p.cmykSimulation = true;
    p.denoise = true;
    return p;
}

TEST(PayloadSidecarRoundTripTests, RecordSurvivesTheSidecarText) {
    Payload edited = editedPayload();
    EXPECT_EQ(throughSidecar(edited).sortedJSONData(), edited.sortedJSONData());

    Payload switchedOff = editedPayload();
    switchedOff.preserveColors = false;
    switchedOff.lutEnabled = false;
    switchedOff.ofxEnabled = false;
    switchedOff.wheelsEnabled = false;
    switchedOff.hslEnabled = false;
    switchedOff.lutPath.reset();
    switchedOff.printSimulation = switchedOff.cmykSimulation = switchedOff.denoise = false;
    EXPECT_EQ(throughSidecar(switchedOff).sortedJSONData(), switchedOff.sortedJSONData());
}

TEST(PayloadSidecarRoundTripTests, DefaultProfileComesBackAsEmbedded) {
    // The writer stores no default profile and the sidecar then names "Embedded", which is
    // again a default profile.
    Payload expected;
    expected.profileName = "Embedded";
    EXPECT_EQ(throughSidecar(Payload{}).sortedJSONData(), expected.sortedJSONData());
}

}  // namespace
}  // namespace vt
