// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Fullscreen/ProgressiveImageLadder.h"

#include "../Viewer/ViewerTestSupport.h"
#include "Platform/Dispatch/MainQueue.h"

#include <gtest/gtest.h>

namespace vt::test {
namespace {

namespace fs = std::filesystem;
using Levels = ProgressiveImageLadder::Levels;
// Smallest to largest. In these tests the levels show up as widths 256, 512, 1024 and 2048.
const Levels kAll{Resolution::tiny, Resolution::small, Resolution::medium, Resolution::large};

// Records each level shown: its width and the process time it arrived.
struct RecordingImageView : ProgressiveImageTarget {
    std::vector<int> widths;
    std::vector<std::chrono::steady_clock::time_point> times;
    void showLevelImage(const platform::Picture& image) override {
        widths.push_back(image.width());
        times.push_back(platform::Clock::current().uptime());
    }
};

// Runs the ladder against a fake level source, a recording view and a manual clock, so both the
// order and the timing of the levels can be checked exactly.
class ProgressiveImageLadderTest : public testing::Test {
protected:
    // Blocks still waiting on the main queue run here, while the members they may use are alive;
    // members are destroyed after this body.
    ~ProgressiveImageLadderTest() override { platform::MainQueue::drain(); }
    void cache(const fs::path& image, Resolution level) {
        // The picture is as wide as its level, so the widths recorded by the view tell which
        // levels were shown.
        levels->disk[{image, level}] = solidPicture(pixelSize(level), pixelSize(level) / 2, 1, 2, 3);
    }
    void start(const fs::path& image, const Levels& list = kAll) {
        // The drain delivers what is ready without moving the clock, so a cached first level is
        // already on view when this returns.
        ladder->loadLevel(image, list, 0, view);
        platform::MainQueue::drain();
    }
    std::vector<std::string> requests() {
        std::vector<std::string> out;
        // Keeps the calls whose text begins with "request" and drops the monitoring and visibility
        // calls recorded between them.
        for (const std::string& call : levels->calls())
            if (call.rfind("request", 0) == 0) out.push_back(call);
        return out;
    }

    ManualClockScope clock;
    std::shared_ptr<FakeLevelSource> levels = std::make_shared<FakeLevelSource>();
    int doubleClicks = 0;
    // Must stay below `levels`, which is passed in here and has to be initialised first.
    std::shared_ptr<ProgressiveImageLadder> ladder = ProgressiveImageLadder::make(
        [this] { doubleClicks++; }, levels, platform::DispatchQueue::serial("test.ladder"));
    std::shared_ptr<RecordingImageView> view = std::make_shared<RecordingImageView>();
};

TEST_F(ProgressiveImageLadderTest, CachedLevelsArriveInOrderATenthOfASecondApart) {
    for (Resolution level : kAll) cache("/p/a.jpg", level);
    start("/p/a.jpg");
    EXPECT_EQ(view->widths, (std::vector<int>{256}));
    // One step for each remaining level. The time stamps are taken on arrival, so the gaps checked
    // below come out at exactly 100 ms.
    clock.advance(0.1);
    clock.advance(0.1);
    clock.advance(0.1);
    EXPECT_EQ(view->widths, (std::vector<int>{256, 512, 1024, 2048}));
    for (std::size_t i = 1; i < view->times.size(); ++i)
        EXPECT_EQ(view->times[i] - view->times[i - 1], std::chrono::milliseconds(100));
    // Sidecar monitoring and visibility hints before every request.
    EXPECT_EQ(levels->calls().size(), 12u);
    EXPECT_EQ(levels->calls()[0], "monitor a.jpg");
    EXPECT_EQ(levels->calls()[1], "visible a.jpg");
}

TEST_F(ProgressiveImageLadderTest, AMissingLevelHoldsTheLadderAndAFailedOneIsPassedAtOnce) {
    // Marks the tiny level as one to be generated: its request stays open until finishGeneration
    // answers it.
    levels->generate.insert({"/p/a.jpg", Resolution::tiny});
    cache("/p/a.jpg", Resolution::medium);
    start("/p/a.jpg");
    clock.advance(1.0);
    // A second is ten times the pause between levels, yet nothing more is requested: the ladder
    // waits for the open request and does not skip ahead.
    EXPECT_TRUE(view->widths.empty());
    EXPECT_EQ(requests(), (std::vector<std::string>{"request a.jpg 256"}));
    levels->finishGeneration("/p/a.jpg", Resolution::tiny, solidPicture(256, 128, 1, 1, 1));
    platform::MainQueue::drain();
    EXPECT_EQ(view->widths, (std::vector<int>{256}));
    clock.advance(0.1);
    // 512 cannot be had: 1024 follows without a pause; 2048 is asked for and fails too.
    EXPECT_EQ(view->widths, (std::vector<int>{256, 1024}));
    // The requests so far are 256, 512 and 1024. The 2048 request comes after the next pause,
    // because 1024 was shown.
    EXPECT_EQ(requests().size(), 3u);
    clock.advance(0.1);
    EXPECT_EQ(requests().size(), 4u);
    EXPECT_EQ(view->widths, (std::vector<int>{256, 1024}));
}

TEST_F(ProgressiveImageLadderTest, EmptyListsAndX3FFilesNeverReachTheCache) {
    start("/p/a.jpg", {});
    start("/p/b.X3F");
    start("/p/c.x3f");
    clock.advance(1.0);
    EXPECT_TRUE(levels->calls().empty());
    EXPECT_TRUE(view->widths.empty());
}

TEST_F(ProgressiveImageLadderTest, AViewDestroyedDuringALoadNeverReceivesItsResult) {
    levels->generate.insert({"/p/a.jpg", Resolution::tiny});
    cache("/p/a.jpg", Resolution::small);
    start("/p/a.jpg");
    // The weak pointer proves that the ladder does not keep the view alive while a request is
    // open.
    std::weak_ptr<RecordingImageView> gone = view;
    view.reset();
    EXPECT_TRUE(gone.expired());
    levels->finishGeneration("/p/a.jpg", Resolution::tiny, solidPicture(256, 128, 1, 1, 1));
    clock.advance(1.0);
    // The small level is cached, so a ladder that carried on would have added a request for 512.
    EXPECT_EQ(requests(), (std::vector<std::string>{"request a.jpg 256"}));  // the ladder stopped
}

TEST_F(ProgressiveImageLadderTest, DoubleClicksAreOnlyReported) {
    ladder->handleDoubleClick();
    ladder->handleDoubleClick();
    EXPECT_EQ(doubleClicks, 2);
}

}  // namespace
}  // namespace vt::test
