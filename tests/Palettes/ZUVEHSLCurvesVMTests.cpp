// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/HSLCurves/HSLCurveValueCodec.h"
#include "Palettes/HSLCurves/ZUVEHSLCurvesVM.h"

#include <gtest/gtest.h>

#include <cmath>

#include <string>
#include <vector>

namespace vt {
namespace {

using Events = std::vector<std::string>;
using Points = std::vector<PBHSLCurvePoint>;

// Records what the curves model reports, for the tests below: "begin" when a gesture opens, "live"
// for each change and "commit" when it settles. Only the newest live values are kept, which is
// enough to check how the curves are written out as numbers. The callbacks keep a pointer to the
// log, so it must not move while attached.
struct CurvesOwnerLog {
    Events events;
    std::vector<float> lastLive;
    void attach(ZUVEHSLCurvesVM& vm) {
        vm.attach([this] { events.push_back("begin"); },
                  [this](const std::vector<float>& v) {
                      events.push_back("live");
                      lastLive = v;
                  },
                  [this] { events.push_back("commit"); });
    }
};

TEST(ZUVEHSLCurvesVM, ModesFromRawValues) {
    // The six modes have the raw values 0 to 5, and anything else gives no mode.
    EXPECT_EQ(hslCurveModeFromRaw(5), ZUVEHSLCurveMode::satVsLum);
    EXPECT_EQ(hslCurveModeFromRaw(6), std::nullopt);
    EXPECT_EQ(hslCurveModeFromRaw(-1), std::nullopt);
}

TEST(ZUVEHSLCurvesVM, PointEditsClampAdjustTheSelectionAndReportLiveUntilSettled) {
    ZUVEHSLCurvesVM vm;
    CurvesOwnerLog owner;
    owner.attach(vm);
    EXPECT_EQ(vm.addPoint(0.2, 0.5), 0);
    EXPECT_EQ(vm.addPoint(1.4, -0.2), 1);
    // The point added at (1.4, -0.2) is moved into the range 0 to 1 on both axes.
    EXPECT_EQ(vm.currentCurve().back(), (PBHSLCurvePoint{1, 0}));
    vm.addPoint(0.6, 0.6);
    EXPECT_EQ(owner.events, (Events{"begin", "live", "live", "live"}));
    // Each curve is written as its number of points followed by their x and y. Here that is 3 with
    // three pairs, then a 0 for each of the five empty curves. The points stay in the order they
    // were added, so x = 0.6 comes after x = 1.
    EXPECT_EQ(owner.lastLive, (std::vector<float>{3, 0.2f, 0.5f, 1, 0, 0.6f, 0.6f, 0, 0, 0, 0, 0}));
    vm.settle();
    EXPECT_EQ(owner.events.back(), "commit");

    struct Row {
        int selected, removed;
        std::optional<int> after;
    };
    // Removing a point before the selected one moves the selection down by one, so it stays on the
    // same point. Removing the selected point clears the selection, and removing a later one
    // leaves it alone.
    for (const Row& row : {Row{2, 1, 1}, Row{2, 2, std::nullopt}, Row{0, 1, 0}}) {
        vm.curves.set(HSLCurveSet{Points{{0.1, 0.5}, {0.5, 0.5}, {0.9, 0.5}}, {}, {}, {}, {}, {}});
        vm.selected.set(row.selected);
        vm.removePoint(row.removed);
        EXPECT_EQ(*vm.selected, row.after) << "selected " << row.selected << " removed " << row.removed;
    }
    const auto before = *vm.curves;
    // An index with no point changes nothing, for moving as for removing.
    vm.movePoint(7, 0.5, 0.5);
    vm.removePoint(-1);
    EXPECT_EQ(*vm.curves, before);
    vm.movePoint(0, -1, 2);
    EXPECT_EQ(vm.currentCurve()[0], (PBHSLCurvePoint{0, 1}));

    vm.selected.set(1);
    vm.setMode(ZUVEHSLCurveMode::hueVsHue);
    // This mode is already the current one, so the selection stays. A real change of mode clears
    // it, as an index means nothing in another curve.
    EXPECT_EQ(*vm.selected, 1);
    vm.setMode(ZUVEHSLCurveMode::hueVsSat);
    EXPECT_EQ(*vm.selected, std::nullopt);
}

TEST(ZUVEHSLCurvesVM, ResetsAreWholeGesturesAndDetachedEditsReportNothing) {
    ZUVEHSLCurvesVM vm;
    vm.addPoint(0.5, 0.7);
    EXPECT_FALSE(vm.gestureOpen);
    CurvesOwnerLog owner;
    owner.attach(vm);
    vm.resetCurve();
    // A reset is complete in itself and commits at once, without settle().
    EXPECT_EQ(owner.events, (Events{"begin", "live", "commit"}));
    EXPECT_TRUE(vm.currentCurve().empty());
    owner.events.clear();
    // The current curve is already empty, but a reset is still reported as a full gesture.
    vm.resetAll();
    EXPECT_EQ(owner.events, (Events{"begin", "live", "commit"}));
}

TEST(ZUVEHSLCurvesVM, BindingAttachLoadAndSort) {
    ZUVEHSLCurvesVM vm;
    CurvesOwnerLog first, second;
    vm.targetLabel.set("label");
    first.attach(vm);
    EXPECT_EQ(vm.target->kind, ZUVEHSLCurvesVM::Target::Kind::pixel);
    // Attaching clears the label left from before.
    EXPECT_EQ(*vm.targetLabel, "");
    vm.addPoint(0.3, 0.3);
    // A gesture open when another owner attaches is committed once to the old one.
    second.attach(vm);
    EXPECT_EQ(first.events, (Events{"begin", "live", "commit"}));
    EXPECT_TRUE(second.events.empty());

    // One point at (0.3, 0.3) in the first curve, then five empty curves.
    const std::vector<float> values{1, 0.3f, 0.3f, 0, 0, 0, 0, 0};
    vm.addPoint(0.9, 0.9);
    vm.load(values);
    // The point from the first owner's gesture is still there, and with the one just added that
    // makes two.
    EXPECT_EQ(vm.currentCurve().size(), 2u) << "ignored during a gesture";
    vm.settle();
    vm.selected.set(0);
    vm.load(values);
    EXPECT_EQ(vm.currentCurve().size(), 1u);
    EXPECT_EQ(*vm.selected, std::nullopt) << "different values clear the selection";
    vm.selected.set(0);
    vm.load(values);
    EXPECT_EQ(*vm.selected, 0) << "the same values keep it";

    vm.attach(nullptr, nullptr, nullptr);
    EXPECT_EQ(vm.target->kind, ZUVEHSLCurvesVM::Target::Kind::none);

    Points p{{0.5, 0.1}, {0.2, 0.3}, {0.5, 0.9}};
    sortPointsByX(p);
    // Points with the same x keep their order, so (0.5, 0.1) stays before (0.5, 0.9).
    EXPECT_EQ(p, (Points{{0.2, 0.3}, {0.5, 0.1}, {0.5, 0.9}}));
}

TEST(ZUVEHSLCurvesVM, CurveSamplesThinExtendAndWrap) {
    ZUVEHSLCurvesVM vm;
    std::vector<double> flat = vm.curveSamples(ZUVEHSLCurveMode::hueVsHue);
    // A curve without points still gives a full set of 256 samples, all at the middle value.
    ASSERT_EQ(flat.size(), 256u);
    EXPECT_EQ(flat.front(), 0.5);
    EXPECT_EQ(flat.back(), 0.5);

    // The index of a curve is the raw value of its mode.
    HSLCurveSet curves(6);
    curves[3] = {{0.3, 0.7}};                           // lumVsSat: flat at 0.7 everywhere
    curves[4] = {{0.5, 0.2}, {0.5015, 0.9}, {1, 0.2}};  // the second point is within 1/512
    curves[0] = {{0.1, 0.8}, {0.6, 0.3}};               // hue wraps: x = 0 and x = 1 agree
    vm.curves.set(curves);
    for (double s : vm.curveSamples(ZUVEHSLCurveMode::lumVsSat)) EXPECT_NEAR(s, 0.7, 1e-12);
    // 0.5015 is only 0.0015 after 0.5, less than 1/512 (about 0.00195), so that point is dropped.
    // The two that remain are both at 0.2, which makes the curve flat.
    for (double s : vm.curveSamples(ZUVEHSLCurveMode::satVsSat)) EXPECT_NEAR(s, 0.2, 1e-12);
    const auto hue = vm.curveSamples(ZUVEHSLCurveMode::hueVsHue);
    EXPECT_NEAR(hue.front(), hue.back(), 1e-9);
    // The samples run from x = 0 at index 0 to x = 1 at index 255, so x = 0.6 is at index 153.
    EXPECT_NEAR(hue[static_cast<std::size_t>(std::lround(0.6 * 255))], 0.3, 0.02);
}

}  // namespace
}  // namespace vt
