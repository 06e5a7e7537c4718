// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/Model/CameraRawSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace vt {
namespace {

// Nothing is present that a packet did not hold, so that writing a record back never adds
// a value.
TEST(CameraRawSettingsTests, DefaultsAndTheirDerivedValues) {
    CameraRawSettings s;
    EXPECT_FALSE(s.exposure);
    EXPECT_FALSE(s.exposure2012);
    EXPECT_FALSE(s.contrast2012);
    EXPECT_FALSE(s.brightness);
    EXPECT_FALSE(s.texture);
    EXPECT_FALSE(s.hasSettings);
    EXPECT_FALSE(s.hasCrop);
    EXPECT_FALSE(s.temperature);
    EXPECT_FALSE(s.orientation);
    // The derived values are optional too: without a source value the result is absent, not 0.
    EXPECT_FALSE(s.effectiveExposure());
    EXPECT_FALSE(s.hasToneAdjustments());
    EXPECT_FALSE(s.hasColorAdjustments());
    EXPECT_FALSE(s.cropSummary());
    // The rotation has no absent state, so a record without an orientation reads as no turn.
    EXPECT_EQ(s.rotationRadians(), 0.0f);
}

// The 2012 member is used when it is present and the older one otherwise; with neither, the result
// is absent.
TEST(CameraRawSettingsTests, EffectiveValuesPreferThe2012Member) {
    CameraRawSettings s;
    s.exposure = 1.5;
    s.contrast = 25;
    s.shadows = 5;
    EXPECT_EQ(s.effectiveExposure(), 1.5);
    EXPECT_EQ(s.effectiveContrast(), 25.0);
    EXPECT_EQ(s.effectiveShadows(), 5.0);
    // Presence decides, not size: a 2012 value of 0 hides the older 1.5.
    s.exposure2012 = 0;
    EXPECT_EQ(s.effectiveExposure(), 0.0);
    s.contrast.reset();
    EXPECT_FALSE(s.effectiveContrast());
    s.clarity2012 = 12;
    s.clarity = 3;
    EXPECT_EQ(s.effectiveClarity(), 12.0);
}

TEST(CameraRawSettingsTests, ToneAdjustmentsIgnoreBrightness) {
    CameraRawSettings s;
    s.brightness = 50;
    EXPECT_FALSE(s.hasToneAdjustments());
    // A present value counts even when it is 0, so the texture flips the answer where a brightness
    // of 50 did not.
    s.texture = 0;
    EXPECT_TRUE(s.hasToneAdjustments());
}

// A white balance counts unless it is exactly "As Shot", with case respected. A numeric member
// such as vibrance counts by being present, even at 0.
TEST(CameraRawSettingsTests, ColorAdjustments) {
    CameraRawSettings s;
    s.whiteBalance = "As Shot";
    EXPECT_FALSE(s.hasColorAdjustments());
    s.whiteBalance = "as shot";
    EXPECT_TRUE(s.hasColorAdjustments());
    s.whiteBalance.reset();
    s.vibrance = 0;
    EXPECT_TRUE(s.hasColorAdjustments());
}

// Each span is multiplied by 100 and truncated, not rounded. The angle is printed with one decimal
// and left out when it is exactly 0, so -0.04 still appears, as -0.0. Reversed edges are not
// refused here and give a negative percentage.
TEST(CameraRawSettingsTests, CropSummary) {
    struct Case {
        double left, right, top, bottom;
        std::optional<double> angle;
        const char* expected;
    } cases[] = {
        {0.1, 0.9, 0.2, 0.8, std::nullopt, "80% × 60%"},
        {0.1, 0.9, 0.2, 0.8, 2.5, "80% × 60%, rotated 2.5°"},
        {0.1, 0.9, 0.2, 0.8, 0.0, "80% × 60%"},
        {0.0, 0.29, 0.2, 0.8, std::nullopt, "28% × 60%"},  // 28.999999999999996 truncated
        {0.1, 0.3, 0.2, 0.8, std::nullopt, "20% × 60%"},   // 0.19999999999999998 × 100 rounds to 20.0
        {0.0, 1.0, 0.0, 1.0, -0.04, "100% × 100%, rotated -0.0°"},
        {0.9, 0.1, 0.2, 0.8, 1.25, "-80% × 60%, rotated 1.2°"},
    };
    for (const auto& c : cases) {
        CameraRawSettings s;
        s.hasCrop = true;
        s.cropLeft = c.left;
        s.cropRight = c.right;
        s.cropTop = c.top;
        s.cropBottom = c.bottom;
        s.cropAngle = c.angle;
        EXPECT_EQ(s.cropSummary(), c.expected);
    }

    CameraRawSettings s;
    s.cropLeft = 0.1;
    s.cropRight = 0.9;
    s.cropTop = 0.2;
    s.cropBottom = 0.8;
    EXPECT_FALSE(s.cropSummary()) << "hasCrop is false";
    s.hasCrop = true;
    s.cropBottom.reset();
    EXPECT_FALSE(s.cropSummary()) << "an edge is missing";
    // The height would be about 1e302 percent, beyond any 64-bit integer, so the summary is absent
    // rather than converted.
    s.cropBottom = 1e300;
    EXPECT_FALSE(s.cropSummary()) << "a span that fits no integer";
}

// The comparison is exact. The literals lie one float step below the nearest floats to pi and pi /
// 2, so std::numbers::pi_v<float> would not match the half turn. The mirrored orientation 2 reads
// as no turn.
TEST(CameraRawSettingsTests, RotationReadsQuarterTurns) {
    CameraRawSettings s;
    struct Case {
        std::int64_t orientation;
        float radians;
    } cases[] = {{3, 3.1415925f}, {6, 1.5707963f}, {8, -1.5707963f}, {1, 0}, {2, 0}};
    for (const auto& c : cases) {
        s.orientation = c.orientation;
        EXPECT_EQ(s.rotationRadians(), c.radians) << c.orientation;
    }
}

// The angle is first brought within one turn, then matched to the closest quarter. 7.0 less 2 pi
// is about 0.72, under pi / 4, hence orientation 1; 5.0 less 2 pi is about -1.28, close to a
// negative quarter turn, hence 8. Non-finite angles give 1.
TEST(CameraRawSettingsTests, RotationWritesTheNearestQuarterTurn) {
    struct Case {
        float radians;
        std::int64_t orientation;
    } cases[] = {
        {3.0f, 3}, {-std::numbers::pi_v<float> / 2, 8}, {7.0f, 1}, {0.0f, 1}, {1.0f, 6},
        {5.0f, 8}, {6.0f, 1}, {-3.0f, 3}, {NAN, 1}, {INFINITY, 1},
    };
    for (const auto& c : cases) {
        CameraRawSettings s;
        s.setRotationRadians(c.radians);
        EXPECT_EQ(s.orientation, c.orientation) << c.radians;
    }
}

}  // namespace
}  // namespace vt
