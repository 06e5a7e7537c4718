// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Defaults/WindowFrameAutosave.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <clocale>

using namespace vt;
using namespace vt::platform;

// Saves a window frame and its screen's frame as one line of text in a UserDefaults store and
// parses such lines back. A frame without a screen is accepted, while text without a usable frame
// gives no result.
TEST(WindowFrameAutosave, StoresWholePointsUnderTheWindowsKeyAndReadsThemBack) {
    test::TempDir dir;
    UserDefaults defaults("com.test.frames", dir.path());
    // Numbers are written the same under a decimal-comma locale.
    const char* previous = std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    saveWindowFrame(defaults, "PBPalette.HSLCurves", Rect{1288.4, 540.6, 460, 285}, Rect{0, 0, 1600, 1000});
    // setlocale returns null when the locale is not installed; nothing was changed then, so there
    // is nothing to put back.
    if (previous) std::setlocale(LC_NUMERIC, "C");
    // Coordinates are rounded, not cut: 540.6 becomes 541. The trailing space belongs to the
    // format.
    EXPECT_EQ(defaults.string("NSWindow Frame PBPalette.HSLCurves"), "1288 541 460 285 0 0 1600 1000 ");

    const auto saved = savedWindowFrame(defaults, "PBPalette.HSLCurves");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->frame, (Rect{1288, 541, 460, 285}));
    EXPECT_EQ(saved->screenFrame, (Rect{0, 0, 1600, 1000}));

    saveWindowFrame(defaults, "", Rect{1, 2, 3, 4}, Rect{});
    EXPECT_FALSE(defaults.object("NSWindow Frame ").has_value());
    EXPECT_FALSE(savedWindowFrame(defaults, "PBPalette.Tools"));
}

TEST(WindowFrameAutosave, ReadsTheFrameAloneAndRefusesTextWithoutAUsableFrame) {
    EXPECT_EQ(parseWindowFrameText("-20 -16 56 300")->frame, (Rect{-20, -16, 56, 300}));
    EXPECT_FALSE(parseWindowFrameText("-20 -16 56 300")->screenFrame);
    // Too few numbers, a zero width, words and a NaN are each refused.
    for (const char* text : {"", "10 20 30", "10 20 0 40 0 0 1600 1000 ", "a b c d", "10 20 nan 40"})
        EXPECT_FALSE(parseWindowFrameText(text)) << text;
}
