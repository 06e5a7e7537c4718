// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/ColorWheels/ColorWheelFaceEditor.h"
#include "Palettes/ColorWheels/ColorWheelFaceGeometry.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

using namespace wheelFace;
using Bar = ColorWheelFaceEditor::Bar;

TEST(ColorWheelFace, MarkerPositionsOfANeutralModel) {
    ZUVEColorWheelsVM vm;
    const auto& w = *vm.wheels;
    // y grows downwards on a bar that begins at 8 and is 124 high, so a value v from 0 to 1 lies
    // at 8 + 124 × (1 − v). For dark, v = 0.24 gives 102.24.
    struct Row {
        int index;
        double leftY;
    };
    // The Mid marker shows its own range, 0.22: (0.22 − 0.05) / 0.4 = 0.425.
    for (const Row& row : {Row{dark, 102.24}, Row{mid, 8 + 124 * 0.575}, Row{light, 62.56}, Row{global, 70}})
        EXPECT_NEAR(barY(leftValue(row.index, w[static_cast<std::size_t>(row.index)], *vm.range)), row.leftY, 1e-9)
            << row.index;
    // A saturation of 1 sits a quarter of the way up: 8 + 124 × 0.75 = 101.
    EXPECT_DOUBLE_EQ(barY(rightValue(w[0])), 101);
    // The disc has its centre at (80, 70) and a radius of 44. Model y points up, so (1, 1) lands
    // at (80 + 44, 70 − 44).
    EXPECT_EQ(puckCenter(0, 0), std::make_pair(80.0, 70.0));
    EXPECT_EQ(puckCenter(1, 1), std::make_pair(124.0, 26.0));

    const auto band = tonalBand(mid, *vm.range);
    ASSERT_TRUE(band);
    // The band's ends are the marker values of dark and light above, 0.24 and 0.56.
    EXPECT_DOUBLE_EQ(band->first, 0.24);
    EXPECT_DOUBLE_EQ(band->second, 0.56);
    EXPECT_FALSE(tonalBand(global, *vm.range));

    // Hue starts at the top and grows anticlockwise, so the right side is 0.75. An offset as small
    // as (0.03, 0.03) counts as neutral and gives 0 instead of the 0.875 of its direction.
    struct Hue {
        double x, y, hue;
    };
    for (const Hue& h : {Hue{0.03, 0.03, 0}, Hue{0, 1, 0}, Hue{1, 0, 0.75}, Hue{0, -1, 0.5}})
        EXPECT_NEAR(barHue(h.x, h.y), h.hue, 1e-12) << h.x << ", " << h.y;
}

TEST(ColorWheelFace, PuckDragsAndArrowKeys) {
    test::ManualClockScope clock;
    ZUVEColorWheelsVM vm;
    ColorWheelFaceEditor face(vm, 0);
    face.puckDrag(10, 10);
    EXPECT_EQ((*vm.wheels)[0].x, 0) << "a drag without a grab does nothing";
    face.puckDown(30, 100);
    // Only the distance from the grab counts: 44 right and 44 up would be (1, 1), which is pulled
    // back to the rim at 0.707.
    face.puckDrag(74, 56);
    EXPECT_EQ((*vm.wheels)[0].x, 0.707);
    EXPECT_EQ((*vm.wheels)[0].y, 0.707);
    face.puckUp();
    face.puckDoubleClick();
    EXPECT_EQ((*vm.wheels)[0].x, 0);

    face.arrowKey(1, 0, true);
    // Ten points of the radius of 44, rounded to three decimals.
    EXPECT_EQ((*vm.wheels)[0].x, 0.227);
    // A loaded offset outside the disc comes back to the rim at the first key.
    std::vector<float> values(19, 0.0f);
    values[0] = 1;
    values[4] = 1;
    vm.load(values);
    clock.advance(0.3);
    vm.load(values);
    EXPECT_EQ((*vm.wheels)[0].x, 1);
    face.arrowKey(0, 0, false);
    EXPECT_EQ((*vm.wheels)[0].x, 0.707);
}

TEST(ColorWheelFace, BarDrags) {
    ZUVEColorWheelsVM vm;
    // 24 points upwards add 1 to luma or sat, and for Mid 0.1 to its range. Light runs the other
    // way, so moving up lowers it.
    struct Row {
        const char* what;
        int index;
        Bar bar;
        double up;  // points of upward movement
        double luma, sat;
        std::vector<double> range;
    };
    const Row rows[] = {
        {"Global left bar, 24 up: luma 1", global, Bar::left, 24, 1, 1, {0.12, 0.22, 0.22}},
        {"Global left bar, 96 up: clamped to 2", global, Bar::left, 96, 2, 1, {0.12, 0.22, 0.22}},
        {"Dark left bar, 24 up: range 0.25", dark, Bar::left, 24, 0, 1, {0.25, 0.22, 0.22}},
        {"Light left bar, 24 up narrows", light, Bar::left, 24, 0, 1, {0.12, 0.22, 0.09}},
        {"Mid left bar, 24 up: its own range from 0.22", mid, Bar::left, 24, 0, 1, {0.12, 0.32, 0.22}},
        {"right bar, 24 up: sat 2", dark, Bar::right, 24, 0, 2, {0.12, 0.22, 0.22}},
        {"right bar, far down: 0", dark, Bar::right, -200, 0, 0, {0.12, 0.22, 0.22}},
    };
    for (const Row& row : rows) {
        // The rows share one model, so each begins from the defaults.
        vm.resetAll();
        ColorWheelFaceEditor face(vm, row.index);
        face.barDown(row.bar, 100);
        face.barDrag(row.bar, 100 - row.up);
        face.barUp();
        const auto& w = (*vm.wheels)[static_cast<std::size_t>(row.index)];
        EXPECT_DOUBLE_EQ(w.luma, row.luma) << row.what;
        EXPECT_DOUBLE_EQ(w.sat, row.sat) << row.what;
        for (std::size_t r = 0; r < 3; ++r) EXPECT_NEAR((*vm.range)[r], row.range[r], 1e-12) << row.what;
    }

    vm.resetAll();
    vm.setRangeElement(0, 0.3);
    vm.setRangeElement(1, 0.4);
    vm.setRangeElement(2, 0.3);
    // Only Mid's element returns to its default of 0.22. The other two keep their changed values.
    ColorWheelFaceEditor(vm, mid).barDoubleClick(Bar::left);
    EXPECT_EQ(*vm.range, (std::vector<double>{0.3, 0.22, 0.3}));
}

}  // namespace
}  // namespace vt
