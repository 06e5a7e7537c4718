// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/Textures/ColorWheelValues.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>

namespace vt {
namespace {

// Converts a flat list of floats into PBColorWheels and back, checking defaults, limits and order.
// The list is grouped by kind: four x, four y, four luma, four sat, then three range values, so
// index 13 is sat[1] and index 7 is y[3].
TEST(ColorWheelValues, MissingAndNonFiniteValuesTakeDefaults) {
    std::array<float, 19> values{};
    for (int i = 0; i < 16; ++i) values[i] = 0.1f * (i % 4);
    values[13] = std::numeric_limits<float>::quiet_NaN();  // Shadow sat
    values[2] = std::numeric_limits<float>::infinity();    // Light x

    PBColorWheels wheels;
    // A count of 16 stops just before the range slots, so all three ranges take their defaults.
    pbColorWheelsFromValues(values.data(), 16, wheels);
    EXPECT_FLOAT_EQ(wheels.sat[1], 1.0f);
    EXPECT_FLOAT_EQ(wheels.x[2], 0.0f);
    EXPECT_FLOAT_EQ(wheels.y[3], 0.3f);
    EXPECT_FLOAT_EQ(wheels.sat[3], 0.3f);
    EXPECT_EQ(wheels.range, (std::array<float, 3>{0.12f, 0.22f, 0.22f}));

    // Puts in an old value first, to show that a null list resets the wheels instead of leaving
    // them untouched.
    wheels.x[0] = 0.9f;
    pbColorWheelsFromValues(nullptr, 19, wheels);
    EXPECT_FLOAT_EQ(wheels.x[0], 0.0f);
    pbColorWheelsFromValues(values.data(), 0, wheels);
    EXPECT_FLOAT_EQ(wheels.sat[3], 1.0f);
    EXPECT_TRUE(pbColorWheelsAreNeutral(wheels));
}

TEST(ColorWheelValues, ValuesAreClampedAndCopiedBackInListOrder) {
    std::array<float, 19> values{};
    // 0.5 lies within the x, y, luma and sat limits, so slots not set below must come back
    // unchanged.
    values.fill(0.5f);
    values[0] = 3.0f;     // x to 1
    values[7] = -3.0f;    // y to −1
    values[8] = -5.0f;    // luma to −2
    values[15] = 9.0f;    // master sat to 4
    values[12] = -1.0f;   // sat to 0
    values[16] = 0.01f;   // range to 0.05
    values[17] = 0.3f;
    values[18] = 0.9f;    // range to 0.45

    PBColorWheels wheels;
    pbColorWheelsFromValues(values.data(), 19, wheels);
    std::array<float, 19> copied{};
    pbCopyColorWheels(wheels, copied.data());
    std::array<float, 19> expected = values;
    expected[0] = 1.0f;
    expected[7] = -1.0f;
    expected[8] = -2.0f;
    expected[15] = 4.0f;
    expected[12] = 0.0f;
    expected[16] = 0.05f;
    expected[18] = 0.45f;
    EXPECT_EQ(copied, expected);

    pbCopyColorWheels(wheels, nullptr);  // nothing to write to: nothing happens
}

}  // namespace
}  // namespace vt
