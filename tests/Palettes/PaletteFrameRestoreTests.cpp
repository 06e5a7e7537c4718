// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/Kit/PaletteFrameRestore.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

using platform::Rect;
using platform::Size;

TEST(PaletteFrameRestore, KeepsTheSavedTopLeftAndTakesTheSavedSizeOnlyAlongResizableAxes) {
    const Rect saved{100, 300, 500, 400};  // top edge at 700
    const Size now{380, 275};
    EXPECT_EQ(restoredPaletteFrame(saved, now, {}, {}), (Rect{100, 425, 380, 275}));
    EXPECT_EQ(restoredPaletteFrame(saved, now, PBPaletteResize::vertical, {}), (Rect{100, 300, 380, 400}));
    EXPECT_EQ(restoredPaletteFrame(saved, now, PBPaletteResize::both, {}), (Rect{100, 300, 500, 400}));
    // A saved size below today's minimum grows to it, downwards.
    EXPECT_EQ(restoredPaletteFrame(saved, now, PBPaletteResize::both, Size{600, 450}), (Rect{100, 250, 600, 450}));
}

}  // namespace
}  // namespace vt
