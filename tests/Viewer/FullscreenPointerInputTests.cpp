// SPDX-License-Identifier: GPL-3.0-or-later
#include "Viewer/Fullscreen/FullscreenPointerInput.h"
#include "ViewerTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vt {
namespace {

using platform::Point;

const std::filesystem::path kPointerA = "/photos/a.jpg";
constexpr platform::Size kView{1000, 800};

class FullscreenPointer : public test::ViewerFixture {
protected:
    void SetUp() override {
        levels->ram[{kPointerA, Resolution::small}] = test::solidTexture(500, 400, 1, 2, 3);
        open(kPointerA);
        input.keyHandler = coordinator;
        input.contextMenuHandler = coordinator;
    }
    void click(Point at, int clickCount = 1, bool option = false) {
        ASSERT_TRUE(input.mouseDown(at, kView));
        ASSERT_TRUE(input.mouseUp(at, kView, clickCount, option));
    }
    FullscreenPointerInput input;
};

TEST_F(FullscreenPointer, ClicksZoomAtThePointerAndADoubleClickResets) {
    click({700, 400});
    EXPECT_EQ(renderer().zoom, 2);
    EXPECT_EQ(renderer().pan, (Point{-200, 0}));  // the clicked point stays under the pointer
    EXPECT_EQ(parent.zoomScale, 2);
    EXPECT_TRUE(parent.isZoomed);

    click({500, 400}, 1, true);
    EXPECT_EQ(renderer().zoom, 1);

    // A double click: the first release zooms, the second resets to the fitted, centred image.
    renderer().zoom = 5;
    renderer().pan = {30, 30};
    click({600, 300}, 1);
    click({600, 300}, 2);
    EXPECT_EQ(renderer().zoom, 1);
    EXPECT_EQ(renderer().pan, (Point{0, 0}));
    EXPECT_FALSE(parent.isZoomed);
    EXPECT_EQ(parent.zoomScale, 1);

    renderer().zoom = 16;
    click({600, 300});
    EXPECT_EQ(renderer().zoom, 16);
}

TEST_F(FullscreenPointer, DragsScrubTheZoomAndOnlyTinyOnesCountAsClicks) {
    // 2 points: a click on top of the small scrub zoom.
    ASSERT_TRUE(input.mouseDown({500, 400}, kView));
    ASSERT_TRUE(input.mouseDragged({502, 400}, kView));
    EXPECT_NEAR(renderer().zoom, std::exp(0.02), 1e-12);
    ASSERT_TRUE(input.mouseUp({502, 400}, kView, 1, false));
    EXPECT_NEAR(renderer().zoom, 2 * std::exp(0.02), 1e-12);

    // 100 points to the right: times e, no click zoom; the bindings follow the drag.
    renderer().zoom = 1;
    ASSERT_TRUE(input.mouseDown({500, 400}, kView));
    ASSERT_TRUE(input.mouseDragged({550, 400}, kView));
    ASSERT_TRUE(input.mouseDragged({600, 400}, kView));
    EXPECT_NEAR(parent.zoomScale, std::exp(1.0), 1e-12);
    ASSERT_TRUE(input.mouseUp({600, 400}, kView, 1, false));
    EXPECT_NEAR(renderer().zoom, std::exp(1.0), 1e-12);

    // Cancelled mid-drag (window no longer key): the scrub stops there and the release is
    // not the view's.
    ASSERT_TRUE(input.mouseDown({500, 400}, kView));
    ASSERT_TRUE(input.mouseDragged({400, 400}, kView));
    const double stopped = renderer().zoom;
    input.cancelScrub();
    EXPECT_FALSE(input.mouseDragged({300, 400}, kView));
    EXPECT_FALSE(input.mouseUp({300, 400}, kView, 1, false));
    EXPECT_EQ(renderer().zoom, stopped);
}

TEST_F(FullscreenPointer, ScrollPansOrZoomsWithAModifierAndPinchZooms) {
    FullscreenScroll scroll;
    scroll.location = {500, 400};
    scroll.hasPreciseDeltas = true;
    scroll.deltaY = 20;
    scroll.zoomModifier = true;
    ASSERT_TRUE(input.scrollWheel(scroll, kView));
    EXPECT_NEAR(renderer().zoom, std::exp(0.1), 1e-12);
    EXPECT_NEAR(parent.zoomScale, std::exp(0.1), 1e-12);

    // Without a modifier (Shift does not count) the same scroll pans; the bindings stay.
    renderer().zoom = 4;
    scroll.zoomModifier = false;
    ASSERT_TRUE(input.scrollWheel(scroll, kView));
    EXPECT_EQ(renderer().pan, (Point{0, -20}));
    EXPECT_NEAR(parent.zoomScale, std::exp(0.1), 1e-12);

    // A line of a plain wheel moves the image 10 points down.
    scroll.hasPreciseDeltas = false;
    scroll.deltaY = 1;
    scroll.deltaX = NAN;
    ASSERT_TRUE(input.scrollWheel(scroll, kView));
    EXPECT_EQ(renderer().pan, (Point{0, -30}));

    // A pinch of -0.99 zooms by 0.05, then the lower limit applies.
    renderer().zoom = 4;
    ASSERT_TRUE(input.magnify(-0.99, {500, 400}, kView));
    EXPECT_EQ(renderer().zoom, 0.5);
    EXPECT_EQ(FullscreenPointerInput::pinchFactor(-0.99), 0.05);
    EXPECT_EQ(FullscreenPointerInput::pinchFactor(NAN), 0.05);
    EXPECT_NEAR(FullscreenPointerInput::pinchFactor(0.25), 1.25, 1e-12);
}

TEST_F(FullscreenPointer, MiddleButtonPansOneToOneAndOtherButtonsAreNotTheViews) {
    renderer().zoom = 4;
    EXPECT_FALSE(input.otherMouseDown(3, {10, 10}));
    ASSERT_TRUE(input.otherMouseDown(2, {100, 100}));
    ASSERT_TRUE(input.otherMouseDragged({130, 90}, kView));
    ASSERT_TRUE(input.otherMouseDragged({140, 95}, kView));
    EXPECT_EQ(renderer().pan, (Point{40, -5}));
    ASSERT_TRUE(input.otherMouseUp());
    EXPECT_FALSE(input.otherMouseDragged({200, 200}, kView));
    EXPECT_FALSE(input.otherMouseUp());
}

TEST_F(FullscreenPointer, WithoutACoordinatorEventsGoToThePlatform) {
    ASSERT_TRUE(input.mouseDown({500, 400}, kView));
    coordinator.reset();
    // The press under way ends at its release, without a click effect.
    EXPECT_TRUE(input.mouseUp({500, 400}, kView, 1, false));
    EXPECT_FALSE(input.mouseDown({500, 400}, kView));
    EXPECT_FALSE(input.scrollWheel({}, kView));
    EXPECT_FALSE(input.magnify(0.5, {}, kView));
    EXPECT_TRUE(input.otherMouseDown(2, {0, 0}));
    EXPECT_TRUE(input.otherMouseDragged({5, 5}, kView));
}

}  // namespace
}  // namespace vt
