// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feedback/Palette/ChatButtonGesture.h"
#include "Feedback/Palette/FeedbackGeometryText.h"
#include "Feedback/Palette/PalettePlacement.h"

#include <gtest/gtest.h>

#include <clocale>

using namespace vt;
using platform::Point;
using platform::Rect;
using platform::Size;

// Checks the geometry behind a floating palette and a draggable chat button without opening a
// window. Rectangles and points are turned into brace text and back, a stored or default palette
// frame is fitted to the visible screen area, and drags are judged as clicks or moves. The
// functions take plain numbers and the gesture keeps its own state, so the tests share nothing.
// The number locale is the one process-wide setting touched, and it is put back.
TEST(FeedbackGeometryText, WritesAndReadsTheBraceFormsInTheCLocale) {
    // A decimal comma locale must not leak into the stored text.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // The text is copied because a later setlocale call may overwrite the buffer it returned.
    const std::string saved = old ? old : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    EXPECT_EQ(rectText({100, -20.5, 320, 448}), "{{100, -20.5}, {320, 448}}");
    EXPECT_EQ(pointText({-928, 0}), "{-928, 0}");
    // The locale belongs to the whole process, so it is restored before the parsing checks and
    // before other tests run.
    std::setlocale(LC_NUMERIC, saved.c_str());

    EXPECT_EQ(rectFromText("{{100, -20.5}, {320, 448}}"), (Rect{100, -20.5, 320, 448}));
    // Spaces after the commas are written but not required when reading.
    EXPECT_EQ(rectFromText("{{1,2},{3,4}}"), (Rect{1, 2, 3, 4}));
    EXPECT_EQ(pointFromText("{-5000, -5000}"), (Point{-5000, -5000}));
    EXPECT_EQ(pointFromText("{+3, 4}"), (Point{3, 4}));
    // Too few numbers, or none: the zero value, as the stored forms read when broken.
    EXPECT_EQ(rectFromText("{{1, 2}, {3}}"), Rect{});
    EXPECT_EQ(rectFromText("garbage"), Rect{});
    EXPECT_EQ(pointFromText(""), Point{});
}

// The limit is strict and applies to each side: a width or height of exactly 10 is refused even
// when the other is large, while 10.5 by 10.5 passes. Unreadable text parses to a zero rectangle,
// which is refused as well.
TEST(PalettePlacement, StoredFrameMustBeLargerThanTenPointsBothWays) {
    EXPECT_EQ(palette_placement::storedFrame("{{10, 20}, {320, 448}}"), (Rect{10, 20, 320, 448}));
    EXPECT_FALSE(palette_placement::storedFrame("{{10, 20}, {10, 448}}"));
    EXPECT_FALSE(palette_placement::storedFrame("{{10, 20}, {320, 10}}"));
    EXPECT_FALSE(palette_placement::storedFrame("not a rectangle"));
    EXPECT_TRUE(palette_placement::storedFrame("{{0, 0}, {10.5, 10.5}}"));
}

// With these numbers the panel lands at x = 966 and y = 388, keeping its size, and ends 14 short
// of the reference's right edge at 1300 and bottom edge at 850.
TEST(PalettePlacement, FirstPlaceIsFourteenInFromTheBottomRightOfTheReference) {
    // y grows downwards: the panel's bottom edge is 14 above the reference's bottom edge.
    EXPECT_EQ(palette_placement::bottomRightOf({100, 50, 1200, 800}, {320, 448}),
              (Rect{100 + 1200 - 320 - 14, 50 + 800 - 448 - 14, 320, 448}));
}

TEST(PalettePlacement, ClampTable) {
    // The area spans x 0 to 1600 and y 25 to 1000. A 320 by 448 panel can thus start no further
    // than 1280 and 552, the values expected for the right and bottom case.
    const Rect visible{0, 25, 1600, 975};
    struct Case {
        const char* what;
        Rect frame;
        std::optional<Rect> area;
        Rect expected;
    };
    const Case cases[] = {
        {"inside stays", {100, 100, 320, 448}, visible, {100, 100, 320, 448}},
        {"from a vanished larger screen: pulled in and shrunk", {2600, -300, 2000, 1400}, visible, {0, 25, 1600, 975}},
        {"off the right and bottom edges", {1500, 900, 320, 448}, visible, {1280, 552, 320, 448}},
        {"off the left and top edges (under the menu bar)", {-50, 0, 320, 448}, visible, {0, 25, 320, 448}},
        {"no screen: unchanged", {-5000, -5000, 320, 448}, std::nullopt, {-5000, -5000, 320, 448}},
    };
    for (const Case& c : cases) EXPECT_EQ(palette_placement::clampToScreen(c.frame, c.area), c.expected) << c.what;
}

TEST(ChatButtonOffset, ClampedPerAxisSoTheButtonStaysInside) {
    const auto clamp = [](bool movable, Size offset, std::optional<Size> container) {
        return ChatButtonGesture::clampedOffset(movable, offset, container);
    };
    // The offset runs from 0 at the resting corner to the button's size minus the container's. The
    // button takes 72 each way, so 1000 by 800 allows down to -928 and -728.
    EXPECT_EQ(clamp(true, {-5000, -5000}, Size{1000, 800}), (Size{-928, -728}));
    // Here 72 - 60 would give a positive limit, so x is held at 0, while y has room and keeps its
    // -40.
    EXPECT_EQ(clamp(true, {-5000, -40}, Size{60, 800}), (Size{0, -40}));  // narrower than the button
    EXPECT_EQ(clamp(true, {30, 12}, Size{1000, 800}), (Size{0, 0}));      // never past the resting corner
    // Without a container size there is no limit to clamp to, so the button goes to its resting
    // place.
    EXPECT_EQ(clamp(true, {-100, -100}, std::nullopt), (Size{0, 0}));
    EXPECT_EQ(clamp(false, {-100, -100}, Size{1000, 800}), (Size{0, 0}));  // a fixed button never moves
}

TEST(ChatButtonGesture, JitterUpToFourClicksAFixedButtonAndMoreThanThreeMovesAMovableOne) {
    {
        ChatButtonGesture fixed(false, {});
        fixed.changed({0, 0});
        // Both axes are at the allowed 4. The straight-line distance is about 5.7, so the limit
        // holds for each axis by itself.
        fixed.changed({4, -4});
        EXPECT_TRUE(fixed.pressed());
        EXPECT_EQ(fixed.ended({4, -4}, Size{1000, 800}), ChatButtonGesture::Outcome::click);
        EXPECT_FALSE(fixed.pressed());
    }
    {
        ChatButtonGesture fixed(false, {});
        fixed.changed({5, 0});
        EXPECT_EQ(fixed.ended({5, 0}, Size{1000, 800}), ChatButtonGesture::Outcome::none);
    }
    {
        ChatButtonGesture movable(true, {});
        // Moving needs more than 3 along one axis. The diagonal here is about 4.2 long, yet it
        // remains a click.
        movable.changed({3, 3});
        EXPECT_FALSE(movable.moving());
        EXPECT_EQ(movable.ended({3, 3}, Size{1000, 800}), ChatButtonGesture::Outcome::click);
    }
    {
        ChatButtonGesture movable(true, {-10, -10});
        movable.changed({4, 0});
        EXPECT_TRUE(movable.moving());
        movable.changed({-2000, 4});  // unclamped while moving
        // The drag is added to the offset the gesture began with: -10 - 2000 = -2010 and -10 + 4 =
        // -6.
        EXPECT_EQ(movable.offset(), (Size{-2010, -6}));
        EXPECT_EQ(movable.ended({-2000, 4}, Size{1000, 800}), ChatButtonGesture::Outcome::moved);
        EXPECT_EQ(movable.offset(), (Size{-928, -6}));  // clamped at the end of the move
    }
}
