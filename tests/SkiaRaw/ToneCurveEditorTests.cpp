// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaRaw/ToneCurve/ToneCurveEditor.h"

#include <gtest/gtest.h>

#include <vector>

namespace vt {
namespace {

using Report = ToneCurveEditor::Report;
constexpr float W = 200, H = 100;

ToneCurveEditor with(std::vector<float> xy) {
    ToneCurveEditor e;
    e.setPoints(xy.data(), static_cast<int>(xy.size() / 2));
    return e;
}

TEST(ToneCurveEditor, SetAndGetPoints) {
    ToneCurveEditor e;
    EXPECT_EQ(e.pairs(), (std::vector<float>{0, 0, 0.5f, 0.5f, 1, 1}));

    // Too few pairs or none keep the points.
    const float one[] = {0.2f, 0.2f};
    e.setPoints(one, 1);
    e.setPoints(nullptr, 5);
    EXPECT_EQ(e.count(), 3);

    // 20 pairs keep the first 16, clamped, unsorted.
    std::vector<float> many;
    for (int i = 0; i < 20; ++i) many.insert(many.end(), {i / 19.0f, i == 3 ? 1.5f : -0.5f});
    many[2 * 5] = 0.9f;  // out of order stays out of order
    e.setPoints(many.data(), 20);
    ASSERT_EQ(e.count(), 16);
    EXPECT_FLOAT_EQ(e.ys()[3], 1);
    EXPECT_FLOAT_EQ(e.ys()[4], 0);
    EXPECT_FLOAT_EQ(e.xs()[5], 0.9f);
    EXPECT_FLOAT_EQ(e.xs()[15], 15 / 19.0f);

    // A degenerate x range becomes the full range.
    e = with({0.3f, 0.1f, 0.305f, 0.5f, 0.31f, 0.9f});
    EXPECT_EQ(e.xs(), (std::vector<float>{0, 0.305f, 1}));

    // Null buffer: the count only; a short buffer gets what fits.
    EXPECT_EQ(e.getPoints(nullptr, 10), 3);
    float two[4] = {-1, -1, -1, -1};
    EXPECT_EQ(e.getPoints(two, 1), 3);
    EXPECT_FLOAT_EQ(two[0], 0);
    EXPECT_FLOAT_EQ(two[2], -1);
}

TEST(ToneCurveEditor, PressesGrabSnapOrAdd) {
    struct Case {
        const char* name;
        std::vector<float> points;
        float x, y;
        int clicks;
        bool option;
        std::vector<float> expected;
        int dragPoint;
        Report report;
        float width = W;
    } cases[] = {
        // 13 points from the middle point but within 14 horizontally: it moves to the click.
        {"column snap", {0, 0, 0.5f, 0.5f, 1, 1}, 113, 55, 1, false, {0, 0, 0.565f, 0.45f, 1, 1}, 1, Report::live},
        {"hit jumps to pointer", {0, 0, 0.5f, 0.5f, 1, 1}, 105, 45, 1, false, {0, 0, 0.525f, 0.55f, 1, 1}, 1,
         Report::live},
        {"adds between", {0, 0, 0.5f, 0.5f, 1, 1}, 50, 20, 1, false, {0, 0, 0.25f, 0.8f, 0.5f, 0.5f, 1, 1}, 1,
         Report::live},
        // Right of a last point at x 0.8 and far away: just before it, 0.01 left of it.
        {"never after the last", {0, 0, 0.8f, 0.8f}, 195, 50, 1, false, {0, 0, 0.79f, 0.5f, 0.8f, 0.8f}, 1,
         Report::live},
        // Between neighbours 0.015 apart, more than 14 points from both columns.
        {"no room between close points", {0, 0, 0.5f, 0.5f, 0.515f, 0.5f, 1, 1}, 1015, 10, 1, false,
         {0, 0, 0.5f, 0.5f, 0.515f, 0.5f, 1, 1}, -1, Report::none, 2000},
        {"double click removes an interior point", {0, 0, 0.5f, 0.5f, 1, 1}, 100, 50, 2, false, {0, 0, 1, 1}, -1,
         Report::final},
        {"double click on an end point drags it", {0, 0, 0.5f, 0.5f, 1, 1}, 2, 98, 2, false, {0.01f, 0.02f, 0.5f, 0.5f, 1, 1},
         0, Report::live},
        {"option double click restores the defaults", {0, 0.2f, 0.3f, 0.9f, 0.7f, 0.1f, 1, 1}, 60, 10, 2, true,
         {0, 0, 0.5f, 0.5f, 1, 1}, -1, Report::final},
        {"too small an area", {0, 0, 0.5f, 0.5f, 1, 1}, 3, 50, 1, false, {0, 0, 0.5f, 0.5f, 1, 1}, -1,
         Report::none, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToneCurveEditor e = with(c.points);
        const auto out = e.mouseDown(c.x, c.y, c.width, H, c.clicks, c.option);
        EXPECT_EQ(out.report, c.report);
        EXPECT_EQ(e.dragPoint(), c.dragPoint);
        const auto got = e.pairs();
        ASSERT_EQ(got.size(), c.expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.expected[i], 1e-5) << i;
    }
}

TEST(ToneCurveEditor, NoSeventeenthPoint) {
    std::vector<float> xy;
    for (int i = 0; i < 16; ++i) xy.insert(xy.end(), {i / 15.0f, i / 15.0f});
    ToneCurveEditor e = with(xy);
    // Half-way between two columns and far from the curve: nothing to snap to or add.
    const auto out = e.mouseDown(1000, 5, 2000, H, 1, false);
    EXPECT_EQ(e.count(), 16);
    EXPECT_EQ(out.report, Report::none);
}

TEST(ToneCurveEditor, DraggingPastANeighbourSwapsAndReleaseIsFinal) {
    ToneCurveEditor e = with({0, 0, 0.3f, 0.3f, 0.6f, 0.6f, 1, 1});
    e.mouseDown(60, 70, W, H, 1, false);
    ASSERT_EQ(e.dragPoint(), 1);
    EXPECT_EQ(e.mouseDragged(140, 20, W, H).report, Report::live);
    EXPECT_EQ(e.dragPoint(), 2) << "the index follows the point";
    EXPECT_NEAR(e.xs()[1], 0.6f, 1e-6);
    EXPECT_NEAR(e.xs()[2], 0.7f, 1e-6);
    EXPECT_NEAR(e.ys()[2], 0.8f, 1e-6);
    // Onto a neighbour: kept 0.002 away.
    e.mouseDragged(120, 20, W, H);
    EXPECT_NEAR(e.xs()[2], 0.602f, 1e-6);
    // End points are not pinned.
    EXPECT_EQ(e.mouseUp().report, Report::final);
    EXPECT_EQ(e.dragPoint(), -1);
    EXPECT_EQ(e.mouseUp().report, Report::none);
    EXPECT_EQ(e.mouseDragged(10, 10, W, H).report, Report::none);
}

TEST(ToneCurveEditor, RightClickRemovesOnlyInteriorPoints) {
    ToneCurveEditor e = with({0, 0, 0.5f, 0.5f, 1, 1});
    // Near an end point: nothing.
    EXPECT_EQ(e.rightMouseDown(5, 50, W, H).report, Report::none);
    EXPECT_EQ(e.count(), 3);
    EXPECT_EQ(e.rightMouseDown(110, 10, W, H).report, Report::final);
    EXPECT_EQ(e.count(), 2);
    EXPECT_EQ(e.rightMouseDown(100, 50, W, H).report, Report::none) << "two points stay";
}

}  // namespace
}  // namespace vt
