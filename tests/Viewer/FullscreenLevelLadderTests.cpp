// SPDX-License-Identifier: GPL-3.0-or-later
#include "ViewerTestSupport.h"
#include "support/BufferedLogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace vt {
namespace {

namespace fs = std::filesystem;
using platform::MainQueue;
using Strings = std::vector<std::string>;

// Checks how an image climbs from its 512 level to 1024 and 2048: the order, the pauses between
// them, and what happens when a level is late, missing or overtaken by navigation. A fake cache
// serves levels from RAM, from disk or as pending generations that the test completes by hand.
// Time moves when the test advances the clock, and results reach the screen through the main
// queue. The parent records each text shown with its time, which gives most tests their evidence.
const fs::path kLadderA = "/photos/a.jpg";
const fs::path kB = "/photos/b.jpg";

class FullscreenLevelLadder : public test::ViewerFixture {
protected:
    // The image's 512 level in RAM and its larger levels on disk, each a solid colour.
    void cacheAllLevels(const fs::path& image, std::uint8_t shade) {
        // The red value names the image and the green one the level (0, 1, 2), so a shown texture
        // can be traced to its source.
        levels->ram[{image, Resolution::small}] = test::solidTexture(512, 341, shade, 0, 0);
        levels->disk[{image, Resolution::medium}] = test::solidPicture(1024, 683, shade, 1, 0);
        levels->disk[{image, Resolution::large}] = test::solidPicture(2048, 1365, shade, 2, 0);
    }
    int shownWidth() { return renderer().texture ? renderer().texture->width() : 0; }
    // The red sample of the shown texture: which image it belongs to.
    int shownShade() { return renderer().texture ? renderer().texture->data()[0] : -1; }
    // Matches by substring, since log lines may carry more than the text looked for.
    static std::size_t count(const Strings& lines, const std::string& text) {
        return std::size_t(std::count_if(lines.begin(), lines.end(),
                                         [&](const std::string& l) { return l.find(text) != std::string::npos; }));
    }
};

TEST_F(FullscreenLevelLadder, ShowsLoadingThenEachCachedLevelAtLeastFiftyMillisecondsApart) {
    cacheAllLevels(kLadderA, 10);
    // Set here so that its clearing by the first level can be observed.
    parent.navigationStartTime = platform::Clock::current().now();
    std::vector<std::string> lines = test::bufferedLogLines([&] {
        open(kLadderA);
        // Long enough for both 0.05 s pauses, so the ladder reaches its top.
        clock.advance(0.2);
    });
    EXPECT_EQ(parent.resolutions, (Strings{"Loading...", "512px (RAM)", "1024px (DISK)", "2048px (DISK)"}));
    // Starts at 2 because the pause applies between levels; the step from "Loading..." to the
    // first level may be immediate.
    for (std::size_t i = 2; i < parent.resolutionTimes.size(); ++i)
        EXPECT_GE(parent.resolutionTimes[i] - parent.resolutionTimes[i - 1], platform::Duration(0.05));
    EXPECT_EQ(shownWidth(), 2048);
    EXPECT_FALSE(parent.navigationStartTime);  // cleared by the first level
    // No request for 512 appears, as that level came from RAM. Each larger level is announced as
    // monitored and visible before it is requested, and 2048 follows 1024.
    EXPECT_EQ(levels->calls(), (Strings{"priority a.jpg", "monitor a.jpg", "visible a.jpg", "request a.jpg 1024",
                                        "monitor a.jpg", "visible a.jpg", "request a.jpg 2048"}));
    EXPECT_GE(count(lines, "\x1b[32m⚡ RAM → 512px loaded from memory\x1b[0m"), 1u);
    EXPECT_GE(count(lines, "\x1b[38;5;208m💾 DISK → 1024px loaded (1024×683)\x1b[0m"), 1u);
    // Successful loads go to the buffered log alone; the parent's list stays empty.
    EXPECT_TRUE(parent.logMessages.empty());
}

TEST_F(FullscreenLevelLadder, FirstLevelFromDiskWhenItIsNotInRAM) {
    cacheAllLevels(kLadderA, 10);
    // With RAM emptied, the 512 level can come from disk only.
    levels->ram.clear();
    levels->disk[{kLadderA, Resolution::small}] = test::solidPicture(512, 341, 10, 0, 0);
    // The clock is not advanced, so the ladder stops after its first level.
    std::vector<std::string> lines = test::bufferedLogLines([&] { open(kLadderA); });
    EXPECT_EQ(parent.resolutions, (Strings{"Loading...", "512px (DISK)"}));
    const auto loading = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("💾 DISK → Loading 512px from HEIF cache...") != std::string::npos;
    });
    const auto loaded = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("💾 DISK → 512px loaded (512×341)") != std::string::npos;
    });
    // Both lines must have been found before their positions are compared; otherwise the end
    // iterator could pass for an order.
    ASSERT_NE(loading, lines.end());
    ASSERT_NE(loaded, lines.end());
    EXPECT_LT(loading, loaded);
}

TEST_F(FullscreenLevelLadder, WaitsForALevelBeingGeneratedBeforeAskingForTheNext) {
    cacheAllLevels(kLadderA, 10);
    // Marks 1024 as still being generated, so a request for it stays open although a disk copy was
    // set up above.
    levels->generate.insert({kLadderA, Resolution::medium});
    open(kLadderA);
    clock.advance(1.0);
    EXPECT_EQ(parent.resolutions.back(), "512px (RAM)");
    // A whole second passes and 2048, though ready on disk, is not requested: levels are never
    // skipped while one is pending.
    EXPECT_EQ(count(levels->calls(), "request a.jpg 2048"), 0u);

    // The cache answers on its own thread.
    std::thread([&] { levels->finishGeneration(kLadderA, Resolution::medium, test::solidPicture(1024, 683, 10, 1, 0)); })
        .join();
    // The thread has been joined, so the answer is already on its way; draining runs the part that
    // belongs to the main thread.
    MainQueue::drain();
    EXPECT_EQ(parent.resolutions.back(), "1024px (DISK)");
    // One more pause of 0.05 s is enough for the next level.
    clock.advance(0.05);
    EXPECT_EQ(parent.resolutions.back(), "2048px (DISK)");
}

TEST_F(FullscreenLevelLadder, NoPictureOfThePreviousImageAfterNavigatingMidLoad) {
    cacheAllLevels(kLadderA, 10);
    cacheAllLevels(kB, 20);
    levels->generate.insert({kLadderA, Resolution::medium});
    // b has neither a RAM copy nor a finished 512 level, so nothing of its own can hide a leftover
    // picture of a.
    levels->ram.erase({kB, Resolution::small});
    levels->generate.insert({kB, Resolution::small});
    open(kLadderA);
    clock.advance(0.1);
    // Confirms that a is on screen before the switch; without this the empty texture below would
    // prove nothing.
    ASSERT_EQ(shownShade(), 10);

    // Moving on clears the old picture at once: nothing of a is on screen under b's name.
    show(kB);
    EXPECT_FALSE(renderer().texture);
    EXPECT_EQ(renderer().currentImageURL, kB);
    EXPECT_EQ(parent.currentResolution, "Loading...");

    // a's generation ends: its ladder stops without showing anything.
    levels->finishGeneration(kLadderA, Resolution::medium, test::solidPicture(1024, 683, 10, 1, 0));
    // Gives a's ladder time to take another step if it were still running.
    clock.advance(0.2);
    EXPECT_FALSE(renderer().texture);
    EXPECT_EQ(count(levels->calls(), "request a.jpg 2048"), 0u);

    // b's own load was not harmed by a's late result and shows as soon as its level is done.
    levels->finishGeneration(kB, Resolution::small, test::solidPicture(512, 341, 20, 0, 0));
    MainQueue::drain();
    EXPECT_EQ(shownShade(), 20);
    EXPECT_EQ(parent.currentResolution, "512px (DISK)");
}

TEST_F(FullscreenLevelLadder, ALevelAlreadyQueuedForTheScreenIsDroppedWhenTheImageChanged) {
    cacheAllLevels(kLadderA, 10);
    // b has no level cached anywhere, so a texture found at the end could only be a's.
    levels->ram.erase({kB, Resolution::small});
    coordinator = parent.view(kLadderA).makeCoordinator(services());
    // a's RAM level is queued for the screen; b comes before the queue runs.
    parent.view(kB).updateNSView(*coordinator);
    MainQueue::drain();
    clock.advance(0.2);
    EXPECT_FALSE(renderer().texture);
    // The text is held back along with the picture: a's level never reaches the binding.
    EXPECT_EQ(std::count(parent.resolutions.begin(), parent.resolutions.end(), "512px (RAM)"), 0);
}

TEST_F(FullscreenLevelLadder, LevelsThatCannotBeHadAreLoggedAndSkipped) {
    // An "x3f" image: never asked of the cache; its RAM level still shows.
    const fs::path x3f = "/photos/c.X3F";
    // The extension is in capitals here, so the match must ignore case.
    levels->ram[{x3f, Resolution::small}] = test::solidTexture(512, 341, 30, 0, 0);
    open(x3f);
    clock.advance(0.2);
    EXPECT_EQ(parent.resolutions, (Strings{"Loading...", "512px (RAM)"}));
    EXPECT_EQ(count(levels->calls(), "request"), 0u);
    // One message for each larger level: a failure at 1024 does not end the ladder before 2048 is
    // tried.
    ASSERT_EQ(parent.logMessages.size(), 2u);
    EXPECT_TRUE(parent.logMessages[0].message.ends_with("] ⚠️ Failed to load 1024px"));
    EXPECT_TRUE(parent.logMessages[1].message.ends_with("] ⚠️ Failed to load 2048px"));
    EXPECT_EQ(parent.logMessages[0].type, LogType::error);

    // An image whose levels the cache cannot produce: every level fails at once, the
    // previous picture is not kept and the text stays "Loading...".
    parent.logMessages.clear();
    show(kB);
    clock.advance(0.2);
    EXPECT_EQ(parent.currentResolution, "Loading...");
    EXPECT_FALSE(renderer().texture);
    // Three this time, as the 512 level fails as well.
    ASSERT_EQ(parent.logMessages.size(), 3u);
    EXPECT_TRUE(parent.logMessages[0].message.ends_with("] ⚠️ Failed to load 512px"));
}

TEST_F(FullscreenLevelLadder, RotationWrittenForTheShownImageReloadsItAtFit) {
    cacheAllLevels(kLadderA, 10);
    open(kLadderA);
    clock.advance(0.2);
    // Moves the view away from fit so that the reset by the reload becomes visible.
    renderer().zoom = 3;
    renderer().pan = {40, 40};
    const std::size_t shownBefore = parent.resolutions.size();

    // Another image, a value that is no path and a post without user info must all leave the shown
    // image alone.
    center.post("ImageRotationChanged", nullptr, {{"imageURL", Value(kB)}});
    center.post("ImageRotationChanged", nullptr, {{"imageURL", Value(42)}});
    center.post("ImageRotationChanged");
    clock.advance(0.2);
    EXPECT_EQ(parent.resolutions.size(), shownBefore);
    EXPECT_EQ(renderer().zoom, 3);

    center.post("ImageRotationChanged", nullptr, {{"imageURL", Value(kLadderA)}});
    // The reload is delayed: nothing has happened after 0.09 s, but it has by 0.11 s.
    clock.advance(0.09);
    EXPECT_EQ(renderer().zoom, 3);
    clock.advance(0.02);
    EXPECT_EQ(renderer().zoom, 1);
    EXPECT_EQ(renderer().pan, (platform::Point{0, 0}));
    // The same image: its picture stays until the turned levels replace it.
    EXPECT_TRUE(renderer().texture);
    clock.advance(0.2);
    // From the remembered count onwards the texts are those of a complete new ladder, starting
    // again at "Loading...".
    EXPECT_EQ(std::vector<std::string>(parent.resolutions.begin() + long(shownBefore), parent.resolutions.end()),
              (Strings{"Loading...", "512px (RAM)", "1024px (DISK)", "2048px (DISK)"}));
}

}  // namespace
}  // namespace vt
