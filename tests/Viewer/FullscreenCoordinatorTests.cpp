// SPDX-License-Identifier: GPL-3.0-or-later
#include "ViewerTestSupport.h"
#include "support/BufferedLogCapture.h"
#include "support/TimeZoneScope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>

namespace vt {
namespace {

namespace fs = std::filesystem;
using platform::MainQueue;
using Key = MetalFullscreenView::Coordinator::Key;

// Drives the full-screen coordinator by posted notifications, key presses and direct calls, then
// reads the effects from the renderer, the parent's bindings, the input view and the recorded
// rotation requests. Work started by a notification or by log is finished by draining the main
// queue, so each check comes after a drain. The fixture opens one image from RAM before every
// test.
const fs::path kA = "/photos/a.jpg";

class FullscreenCoordinator : public test::ViewerFixture {
protected:
    void SetUp() override {
        // Has to be cached before the image is opened. Its width of 500 later tells the real
        // picture from a hover preview.
        levels->ram[{kA, Resolution::small}] = test::solidTexture(500, 400, 1, 2, 3);
        open(kA);
    }
    // Takes a Value rather than a string so that tests can also send commands of the wrong type.
    void camera(const Value& command) {
        center.post("PBFullscreenCameraCommand", nullptr, {{"command", command}});
        MainQueue::drain();
    }
};

TEST_F(FullscreenCoordinator, CameraCommandsZoomAboutTheCentreAndReportTheBindings) {
    renderer().pan = {100, 0};
    camera("zoomIn");
    EXPECT_EQ(renderer().zoom, 2);
    // Zooming about the centre scales the offset with the picture: 100 points at zoom 1 become 200
    // at zoom 2.
    EXPECT_EQ(renderer().pan, (platform::Point{200, 0}));
    EXPECT_EQ(parent.zoomScale, 2);
    EXPECT_TRUE(parent.isZoomed);
    camera("zoomOut");
    EXPECT_EQ(parent.zoomScale, 1);
    EXPECT_FALSE(parent.isZoomed);

    // At the limit nothing changes, the bindings included.
    renderer().zoom = 16;
    // A deliberately wrong value, so the 16 read back below must have been written by the sync.
    parent.zoomScale = 7;
    camera("zoomIn");
    EXPECT_EQ(renderer().zoom, 16);
    EXPECT_EQ(parent.zoomScale, 16);  // the sync still reports the renderer's zoom

    camera("zoomModeOn");
    camera("zoomModeOff");
    // The two mode words go to the input view, in the order sent.
    EXPECT_EQ(inputView.zoomModes, (std::vector<bool>{true, false}));

    // Anything but the four words as text is ignored.
    renderer().zoom = 1;
    // A number, an unknown word, a wrong capital and an empty value; the post after the loop
    // carries no user info at all.
    for (const Value& odd : {Value(2), Value("zoom"), Value("ZoomIn"), Value()}) camera(odd);
    center.post("PBFullscreenCameraCommand");
    MainQueue::drain();
    EXPECT_EQ(renderer().zoom, 1);
    EXPECT_EQ(inputView.zoomModes.size(), 2u);
}

TEST_F(FullscreenCoordinator, ParentZoomBindingSetsACentredZoom) {
    renderer().pan = {50, 50};
    parent.zoomScale = 4;
    // The update carries the parent's zoom into the renderer. Unlike a zoom command, which scales
    // the pan, this resets it to the centre.
    parent.view(kA).updateNSView(*coordinator);
    EXPECT_EQ(renderer().zoom, 4);
    EXPECT_EQ(renderer().pan, (platform::Point{0, 0}));
    // The sync back must not disturb the 4, and it derives isZoomed, which the test never set
    // itself.
    coordinator->syncZoomBindings();
    EXPECT_EQ(parent.zoomScale, 4);
    EXPECT_TRUE(parent.isZoomed);
}

TEST_F(FullscreenCoordinator, RotationRequestsActOnlyInTheKeyWindow) {
    const auto rotate = [&](const Value& direction) {
        center.post("RotateImage", nullptr, {{"direction", direction}});
        MainQueue::drain();
    };
    inputView.keyWindow = false;
    rotate("clockwise");
    EXPECT_TRUE(rotations.requests.empty());

    // A request refused earlier is not kept for later: becoming the key window yields just the two
    // requests that follow.
    inputView.keyWindow = true;
    rotate("clockwise");
    rotate("counterclockwise");
    // Neither an unknown word nor a number is a direction, so the count stays at two.
    rotate("left");
    rotate(1);
    ASSERT_EQ(rotations.requests.size(), 2u);
    EXPECT_EQ(rotations.requests[0].image, kA);
    // Clockwise is counted as +1 quarter turn, counterclockwise as -1.
    EXPECT_EQ(rotations.requests[0].quarterTurns, 1);
    EXPECT_EQ(rotations.requests[1].quarterTurns, -1);

    // With no input view there is no key window to ask, so the request is dropped.
    coordinator->setInputView(nullptr);
    rotate("clockwise");
    EXPECT_EQ(rotations.requests.size(), 2u);
}

TEST_F(FullscreenCoordinator, CommandBracketKeysTurnTheImage) {
    coordinator->handleKeyDown(Key::rightBracket, true);
    coordinator->handleKeyDown(Key::leftBracket, true);
    // The bracket without Command does nothing, and neither does Command with another key.
    coordinator->handleKeyDown(Key::rightBracket, false);
    coordinator->handleKeyDown(Key::other, true);
    ASSERT_EQ(rotations.requests.size(), 2u);
    EXPECT_EQ(rotations.requests[0].quarterTurns, 1);
    EXPECT_EQ(rotations.requests[1].quarterTurns, -1);
}

TEST_F(FullscreenCoordinator, LogRecordsOnlyMarkedLinesAndKeepsTheNewestFifty) {
    // The drain belongs inside the capture, because the parent's list is filled through the main
    // queue.
    const auto lines = test::bufferedLogLines([&] {
        coordinator->log("⚠️ Failed to load 1024px", LogType::error);
        coordinator->log("just chatting", LogType::info);
        MainQueue::drain();
    });
    ASSERT_EQ(parent.logMessages.size(), 1u);
    const std::string& message = parent.logMessages[0].message;
    EXPECT_EQ(message.front(), '[');
    EXPECT_TRUE(message.ends_with("] ⚠️ Failed to load 1024px"));
    EXPECT_EQ(parent.logMessages[0].type, LogType::error);
    // An unmarked line is kept out of the buffered log too, not just out of the parent's list.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("just chatting") != std::string::npos; }),
              0);
    EXPECT_GE(std::count_if(lines.begin(), lines.end(),
                            [&](const std::string& l) { return l.find(message) != std::string::npos; }),
              1);

    for (int i = 1; i <= 51; ++i) coordinator->log("❌ line " + std::to_string(i), LogType::error);
    // This text has no symbol in front; the phrase itself marks it for recording.
    coordinator->log("TOTAL NAVIGATION TIME 12 ms", LogType::info);
    MainQueue::drain();
    ASSERT_EQ(parent.logMessages.size(), 50u);
    EXPECT_TRUE(parent.logMessages.front().message.ends_with("] ❌ line 3"));
    EXPECT_TRUE(parent.logMessages.back().message.ends_with("] TOTAL NAVIGATION TIME 12 ms"));
}

// In Paris, one hour ahead of UTC in November, 22:13 UTC is 11:13 PM, and an hour later the clock
// shows 12 AM, not 0. Noon likewise shows 12 PM, and single-digit hours have no leading zero.
TEST_F(FullscreenCoordinator, LogTimestampIsLocalTwelveHourTimeWithMilliseconds) {
    struct Case {
        const char* tz;
        std::time_t seconds;
        const char* expected;
    };
    // 1700000000 is 2023-11-14 22:13:20 UTC.
    const Case cases[] = {
        {test::kParisTZ, 1700000000, "11:13:20.007 PM"},
        {test::kParisTZ, 1700000000 + 3600, "12:13:20.007 AM"},
        {test::kParisTZ, 1700000000 - 12 * 3600, "11:13:20.007 AM"},
        {test::kLosAngelesTZ, 1700000000, "2:13:20.007 PM"},
        {test::kLosAngelesTZ, 1700000000 - 2 * 3600, "12:13:20.007 PM"},
    };
    for (const Case& c : cases) {
        test::TimeZoneScope zone(c.tz);
        // The 7 ms must print as .007, which checks the padding to three digits.
        const Date time = std::chrono::system_clock::from_time_t(c.seconds) + std::chrono::milliseconds(7);
        EXPECT_EQ(MetalFullscreenView::Coordinator::logTimestamp(time), c.expected) << c.tz << " " << c.seconds;
    }
}

TEST_F(FullscreenCoordinator, HoverPreviewShowsOnlyForTheImageOnScreen) {
    EXPECT_EQ(coordinator->hoverPreviewSize(kA), 1024);
    EXPECT_FALSE(coordinator->hoverPreviewSize("/photos/other.jpg"));

    // A preview that arrives for another image is discarded.
    coordinator->showHoverPreview(test::solidPicture(64, 64, 9, 9, 9), "/photos/other.jpg");
    EXPECT_FALSE(renderer().hoverOverrideTexture);

    // Set beforehand to show that a preview leaves the zoom alone.
    renderer().zoom = 2;
    coordinator->showHoverPreview(test::solidPicture(64, 64, 9, 9, 9), kA);
    ASSERT_TRUE(renderer().hoverOverrideTexture);
    EXPECT_EQ(renderer().shownTexture()->width(), 64);
    EXPECT_EQ(renderer().zoom, 2);
    coordinator->clearHoverPreview();
    // The preview merely covers the image's own texture, which is back once it is cleared.
    EXPECT_EQ(renderer().shownTexture()->width(), 500);
}

}  // namespace
}  // namespace vt
