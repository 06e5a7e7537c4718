// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/HSLCurves/HSLCurveSampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vt {
namespace {

using Points = std::vector<PBHSLCurvePoint>;

double at(double t) { return t * 255.0; }

TEST(HSLCurveSampler, TrivialInputsAreConstant) {
    struct Case {
        Points points;
        double expected;
    };
    for (const Case& c : {Case{{}, 0.5}, Case{{{0.3, 0.8}}, 0.8}, Case{{{0.3, 1.4}}, 1.0}, Case{{{0.6, -0.2}}, 0.0}}) {
        const std::vector<double> v = sampleHSLCurve(c.points);
        ASSERT_EQ(v.size(), 256u);
        for (double s : v) EXPECT_EQ(s, c.expected);
    }
}

TEST(HSLCurveSampler, PassesThroughItsPointsWithoutOvershoot) {
    const std::vector<double> diagonal = sampleHSLCurve({{0, 0}, {1, 1}});
    for (int j = 0; j < 256; ++j) EXPECT_NEAR(diagonal[std::size_t(j)], j / 255.0, 1e-12);

    // A flat first segment zeroes both of its tangents: nothing dips below or rises above it.
    const std::vector<double> shelf = sampleHSLCurve({{0, 0.2}, {0.5, 0.2}, {1, 0.9}});
    for (int j = 0; j < 256; ++j) {
        if (j / 255.0 <= 0.5) {
            EXPECT_NEAR(shelf[std::size_t(j)], 0.2, 1e-12) << j;
        }
        EXPECT_GE(shelf[std::size_t(j)], 0.2 - 1e-12);
        EXPECT_LE(shelf[std::size_t(j)], 0.9 + 1e-12);
    }

    // Steep rises and falls stay monotone; control points at sample positions are hit exactly;
    // before the first point and after the last the outer values hold.
    const Points rising{{51 / 255.0, 0.1}, {102 / 255.0, 0.15}, {153 / 255.0, 0.85}, {204 / 255.0, 0.9}};
    const std::vector<double> up = sampleHSLCurve(rising);
    for (int j = 1; j < 256; ++j) EXPECT_GE(up[std::size_t(j)], up[std::size_t(j - 1)] - 1e-12) << j;
    for (const PBHSLCurvePoint& p : rising) EXPECT_NEAR(up[std::size_t(std::lround(at(p.x)))], p.y, 1e-9);
    EXPECT_EQ(up[0], 0.1);
    EXPECT_EQ(up[255], 0.9);
    Points falling = rising;
    for (PBHSLCurvePoint& p : falling) p.y = 1 - p.y;
    const std::vector<double> down = sampleHSLCurve(falling);
    for (int j = 1; j < 256; ++j) EXPECT_LE(down[std::size_t(j)], down[std::size_t(j - 1)] + 1e-12) << j;
}

TEST(HSLCurveSampler, RepeatedHuePeriodAndCoincidentPoints) {
    for (double s : sampleHSLCurve({{-0.75, 0.7}, {0.25, 0.7}, {1.25, 0.7}})) EXPECT_NEAR(s, 0.7, 1e-12);
    // Points closer than a millionth apart are taken a millionth apart: finite values.
    for (double s : sampleHSLCurve({{0.4, 0.1}, {0.4, 0.9}, {0.4 + 1e-9, 0.3}, {0.8, 0.6}})) {
        EXPECT_TRUE(std::isfinite(s));
        EXPECT_GE(s, 0.0);
        EXPECT_LE(s, 1.0);
    }
}

}  // namespace
}  // namespace vt
