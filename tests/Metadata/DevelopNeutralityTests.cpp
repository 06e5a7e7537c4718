// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/DevelopXMP/DevelopNeutrality.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vt {
namespace {

// Checks the tests that decide whether a develop setting changes the picture at all, and the
// rounding of slider values. Each test runs a table of inputs placed on both sides of a tolerance,
// together with malformed and non-finite input. Data too short to describe a setting counts as
// neutral, whereas a NaN inside complete data does not. For a curve, each output may differ from
// its input by up to about 0.002.
TEST(DevelopNeutralityTests, ToneCurveIdentity) {
    using F = std::vector<float>;
    struct Case {
        F points;
        bool identity;
    } cases[] = {
        {{}, true},
        {{0, 1}, true},                 // two numbers, whatever they are
        {{0, 1, 0.5f, 0.9f, 1}, true},  // an odd count
        {{0, 0, 0.5f, 0.5f, 1, 1}, true},
        {{0, 0.002f, 1, 0.998f}, true},
        {{0, 0.0021f, 1, 1}, false},
        {{0, 0, 0.5f, 0.6f, 1, 1}, false},
        {{0, NAN, 1, 1}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(toneCurveIsIdentity(c.points), c.identity) << ::testing::PrintToString(c.points);
}

// The first twelve numbers are measured against 0 and the next four against 1, with a tolerance
// between 0.0001 and 0.0002. Fewer than sixteen numbers count as neutral whatever they hold, as
// the fifteen fives show.
TEST(DevelopNeutralityTests, ColorWheelsNeutral) {
    std::vector<double> neutral(12, 0.0);
    neutral.insert(neutral.end(), {1, 1, 1, 1});
    // Works on a copy, so each case differs from the neutral wheels in a single position.
    auto changed = [&](std::size_t index, double value) {
        auto wheels = neutral;
        wheels[index] = value;
        return wheels;
    };
    auto withRanges = neutral;
    withRanges.insert(withRanges.end(), {0.5, 0.9, 0.1});  // the widths are not looked at
    struct Case {
        std::vector<double> wheels;
        bool neutral;
    } cases[] = {
        {{}, true},
        {std::vector<double>(15, 5.0), true},
        {neutral, true},
        {withRanges, true},
        {changed(0, 0.0001), true},
        {changed(11, -0.0002), false},
        {changed(12, 1.0001), true},
        {changed(15, 0.9998), false},
        {changed(3, NAN), false},
    };
    for (const auto& c : cases) EXPECT_EQ(colorWheelsAreNeutral(c.wheels), c.neutral) << ::testing::PrintToString(c.wheels);
}

TEST(DevelopNeutralityTests, RoundedSliderValue) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    const std::vector<double> values = {2.5, -2.5, 0.00009, -0.0001, 0.4, 1e300, -1e300, NAN, 5499.5};
    struct Case {
        std::size_t index;
        std::optional<std::int64_t> expected;
    } cases[] = {
        {0, 3}, {1, -3}, {2, std::nullopt}, {3, 0}, {4, 0}, {5, max}, {6, min}, {7, std::nullopt}, {8, 5500},
        {9, std::nullopt},  // past the end
    };
    for (const auto& c : cases) EXPECT_EQ(roundedSliderValue(c.index, values), c.expected) << c.index;
}

// The two answers are independent. An edge at -0.01 still covers the full frame but lies outside
// the range 0 to 1, so it is not acceptable. An edge may be up to 0.0005 inside the frame and
// still count as full; a width of 0.0005 is too narrow to accept.
TEST(DevelopNeutralityTests, CropFrames) {
    struct Case {
        RawCropRect crop;
        bool fullFrame;
        bool acceptable;
    } cases[] = {
        {{0, 0, 1, 1}, true, true},
        {{0.0004f, 0, 1, 0.9996f}, true, true},
        {{0.0005f, 0.0005f, 0.9995f, 0.9995f}, true, true},
        {{0.0006f, 0, 1, 1}, false, true},
        {{0.2f, 0.1f, 0.2005f, 0.9f}, false, false},
        {{-0.01f, 0, 1, 1}, true, false},
        {{NAN, 0, 1, 1}, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cropIsFullFrame(c.crop), c.fullFrame) << c.crop.left << " " << c.crop.right;
        EXPECT_EQ(cropIsAcceptable(c.crop), c.acceptable) << c.crop.left << " " << c.crop.right;
    }
}

}  // namespace
}  // namespace vt
