// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/Core/HalfFloat.h"
#include "Develop/Textures/HSLCurveTexture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace vt {
namespace {

using Table = std::vector<float>;

Table bakeList(std::initializer_list<float> list, bool* changed = nullptr) {
    Table table(kHSLTableSize, -1.0f);
    const std::vector<float> values(list);
    const bool result = pbBakeHSLCurvesTable(values.data(), static_cast<int>(values.size()), table.data());
    if (changed) *changed = result;
    return table;
}

Table bakeCurve(std::vector<float> xs, std::vector<float> ys, bool periodic) {
    Table row(kHSLCurveSamples, -1.0f);
    pbBakeHSLCurve(xs.data(), ys.data(), static_cast<int>(xs.size()), periodic, row.data());
    return row;
}

const float* row(const Table& table, int curve) { return table.data() + curve * kHSLCurveSamples; }

void expectRowFlat(const float* samples, float value) {
    for (int j = 0; j < kHSLCurveSamples; ++j) ASSERT_FLOAT_EQ(samples[j], value) << j;
}

TEST(HSLCurveTexture, FlatFirstCurveIsNeutralAndOthersUntouched) {
    bool changed = true;
    const Table table = bakeList({2, 0.2f, 0.5f, 0.8f, 0.5f}, &changed);
    EXPECT_FALSE(changed);
    for (int c = 0; c < kHSLCurveCount; ++c) expectRowFlat(row(table, c), 0.5f);

    // Differences up to 5e−4 still count as neutral.
    bakeList({1, 0.3f, 0.5004f}, &changed);
    EXPECT_FALSE(changed);
    bakeList({1, 0.3f, 0.52f}, &changed);
    EXPECT_TRUE(changed);

    Table none(kHSLTableSize, -1.0f);
    EXPECT_FALSE(pbBakeHSLCurvesTable(nullptr, 4, none.data()));
    expectRowFlat(none.data(), 0.5f);
    const float list[] = {1, 0.5f, 0.9f};
    EXPECT_FALSE(pbBakeHSLCurvesTable(list, 3, nullptr));
}

TEST(HSLCurveTexture, PointCountsAreBoundedByTheList) {
    // Ten points claimed, three pairs present: all three are used and nothing follows.
    const Table table = bakeList({10, 0.1f, 0.3f, 0.5f, 0.7f, 0.9f, 0.4f});
    const Table expected = bakeCurve({0.1f, 0.5f, 0.9f}, {0.3f, 0.7f, 0.4f}, true);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), row(table, 0)));
    for (int c = 1; c < kHSLCurveCount; ++c) expectRowFlat(row(table, c), 0.5f);

    // A count of 1.5 rounds to 2; a negative count reads as none, so the next curve starts
    // right after it.
    const Table next = bakeList({1.5f, 0.2f, 0.6f, 0.8f, 0.6f, -3, 1, 0.5f, 0.3f});
    expectRowFlat(row(next, 0), 0.6f);
    expectRowFlat(row(next, 1), 0.5f);
    expectRowFlat(row(next, 2), 0.3f);
    expectRowFlat(row(next, 3), 0.5f);
}

TEST(HSLCurveTexture, HueCurvesWrapAround) {
    // One raised point on a periodic curve lifts the whole row.
    expectRowFlat(row(bakeList({1, 0.9f, 0.7f}), 0), 0.7f);

    const Table hue = bakeCurve({0.05f, 0.5f, 0.95f}, {0.65f, 0.5f, 0.35f}, true);
    EXPECT_NEAR(hue.front(), hue.back(), 1e-6f);
    // Between the end points the wrap joins 0.35 to 0.65, so x = 0 lies between them.
    EXPECT_GT(hue.front(), 0.35f);
    EXPECT_LT(hue.front(), 0.65f);
}

TEST(HSLCurveTexture, OtherCurvesAreFlatBeyondTheirEndPoints) {
    const Table curve = bakeCurve({0.8f, 0.2f}, {0.7f, 0.3f}, false);  // given out of order
    for (int j = 0; j < kHSLCurveSamples; ++j) {
        const float x = j / 1023.0f;
        if (x <= 0.2f) {
            ASSERT_FLOAT_EQ(curve[j], 0.3f) << j;
        } else if (x >= 0.8f) {
            ASSERT_FLOAT_EQ(curve[j], 0.7f) << j;
        } else {
            ASSERT_GE(curve[j], curve[j - 1]) << j;
        }
    }
}

TEST(HSLCurveTexture, NearDuplicatesAreDroppedAndBadPointsSkipped) {
    // 1/1000 apart: the second point goes, the curve is flat at the first.
    expectRowFlat(bakeCurve({0.5f, 0.501f}, {0.3f, 0.9f}, false).data(), 0.3f);
    // Non-finite points are skipped; a lone surviving point makes a flat curve.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    expectRowFlat(bakeCurve({nan, 0.4f, 0.6f}, {0.9f, 0.25f, nan}, false).data(), 0.25f);
    // No points: neutral.
    expectRowFlat(bakeCurve({}, {}, true).data(), 0.5f);
}

TEST(HSLCurveTexture, MonotoneDataGivesAMonotoneCurveWithoutOvershoot) {
    // A step that a plain cubic spline would overshoot on both sides.
    const Table curve = bakeCurve({0.0f, 0.1f, 0.2f, 1.0f}, {0.0f, 0.0f, 1.0f, 1.0f}, false);
    for (int j = 1; j < kHSLCurveSamples; ++j) ASSERT_GE(curve[j], curve[j - 1]) << j;
    for (int j = 0; j <= 102; ++j) ASSERT_EQ(curve[j], 0.0f) << j;   // x ≤ 0.1
    for (int j = 205; j < kHSLCurveSamples; ++j) ASSERT_EQ(curve[j], 1.0f) << j;  // x ≥ 0.2
}

TEST(HSLCurveTexture, ImageHoldsOneRowPerCurveClamped) {
    Table table(kHSLTableSize, 0.5f);
    table[0] = 1.5f;
    table[3 * kHSLCurveSamples + 7] = -0.2f;
    table[5 * kHSLCurveSamples + 1023] = 0.25f;
    const TextureRef image = PBHSLCurvesLUTImage(table.data());
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width(), 1024);
    ASSERT_EQ(image->height(), 6);
    ASSERT_EQ(image->format(), PixelFormat::rgba16f);
    auto at = [&](int x, int y, int channel) {
        return halfToFloat(image->pixels<std::uint16_t>()[(y * 1024 + x) * 4 + channel]);
    };
    EXPECT_EQ(at(0, 0, 0), 1.0f);
    EXPECT_EQ(at(7, 3, 1), 0.0f);
    EXPECT_EQ(at(1023, 5, 2), 0.25f);
    EXPECT_EQ(at(500, 2, 0), 0.5f);
    EXPECT_EQ(at(500, 2, 3), 1.0f);
    EXPECT_FALSE(PBHSLCurvesLUTImage(nullptr));
}

}  // namespace
}  // namespace vt
