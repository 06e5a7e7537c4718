// SPDX-License-Identifier: GPL-3.0-or-later
#include "Editor/Layout/CurveWidgetPlacement.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

using platform::Rect;

// Runs a table of areas through placeCurveWidget in a 300 × 500 viewport and compares the whole
// placement. The first expected rectangle is the part inside the viewport, the second the full
// area seen from that part's origin, hence the negative y when the top is cut off. An empty
// placement means hidden.
TEST(CurveWidgetPlacement, HidesSmallOrScrolledAwayAreasAndClipsTheRest) {
    const Rect viewport{0, 0, 300, 500};
    struct Case {
        const char* what;
        Rect area;
        std::optional<double> scale;
        CurveWidgetPlacement expected;
    };
    // An area needs 16 points each way and 4 visible ones: -147 + 150 leaves 3, -146 + 150 leaves
    // 4. Alignment rounds edges, not sizes: at 2x, 10.2 becomes 10 and the right edge 110.3
    // becomes 110.5, so the width is 100.5.
    const Case cases[] = {
        {"15 points wide", {10, 100, 15, 150}, 1.0, {}},
        {"15 points high", {10, 100, 200, 15}, 1.0, {}},
        {"16 by 16", {10, 100, 16, 16}, 1.0, {true, {10, 100, 16, 16}, {0, 0, 16, 16}}},
        {"fully visible", {10, 100, 200, 150}, 1.0, {true, {10, 100, 200, 150}, {0, 0, 200, 150}}},
        {"scrolled half out at the top", {10, -50, 200, 150}, 1.0, {true, {10, 0, 200, 100}, {0, -50, 200, 150}}},
        {"cut at the bottom", {10, 400, 200, 150}, 1.0, {true, {10, 400, 200, 100}, {0, 0, 200, 150}}},
        {"3 points left", {10, -147, 200, 150}, 1.0, {}},
        {"4 points left", {10, -146, 200, 150}, 1.0, {true, {10, 0, 200, 4}, {0, -146, 200, 150}}},
        {"outside the viewport", {10, 600, 200, 150}, 1.0, {}},
        // Alignment comes before the size test: 15.8 points round up to 16 on a 1x screen.
        {"15.8 aligned to 16", {0, 100, 15.8, 100}, 1.0, {true, {0, 100, 16, 100}, {0, 0, 16, 100}}},
        {"15.8 without a window", {0, 100, 15.8, 100}, std::nullopt, {}},
        {"half points on a 2x screen", {10.2, 20.3, 100.1, 100.6}, 2.0,
         {true, {10, 20.5, 100.5, 100.5}, {0, 0, 100.5, 100.5}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(placeCurveWidget(c.area, viewport, c.scale), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace vt
