// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/MultiResolutionCache.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Image/ImageDestination.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace vt {
namespace {

namespace fs = std::filesystem;
using platform::Picture;

// A landscape colour gradient with a dark corner at the top left, written as a settled JPEG.
fs::path gradientPhoto(const fs::path& file) {
    // The 4:3 size matters later: scaled to 256 on the longer side it gives exactly 256 x 192.
    auto buffer = platform::PictureBuffer::allocate(640, 480, platform::PixelFormat::rgb8());
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            std::uint8_t* p = buffer->row(y) + 3 * x;
            // The corner covers 120 x 90 pixels, which shrinks by 0.4 to 48 x 36 in the tiny
            // level, so a sample a few pixels in lies well inside it.
            const bool corner = x < 120 && y < 90;
            // Red rises from 0 at the left edge to 255 at x = 639, so a mirrored or rotated result
            // shows up in the red channel alone.
            p[0] = corner ? 0 : std::uint8_t(x * 255 / 639);
            p[1] = corner ? 0 : std::uint8_t(y * 255 / 479);
            p[2] = corner ? 0 : 160;
        }
    const Picture picture = std::move(buffer).value().freeze(platform::ColorSpace::sRGB());
    EXPECT_TRUE(platform::ImageDestination::write(picture, file, platform::ImageFormat::jpeg).ok());
    // This must come after the write, which sets the current time; an hour's age makes the file
    // count as settled rather than still arriving.
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1));
    return file;
}

// What reached the requester of each photo, in the order it came.
struct Events {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> seen;

    // Notifies after the lock is released, so a woken waiter does not block on it straight away.
    void add(std::string event) {
        {
            std::lock_guard guard(lock);
            seen.push_back(std::move(event));
        }
        changed.notify_all();
    }
    // Searches everything seen so far, so an event that came before the call is found at once.
    // Returns false after 20 seconds, so that a fault fails the test instead of hanging it.
    bool waitFor(const std::string& event) {
        std::unique_lock guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(20), [&] {
            return std::find(seen.begin(), seen.end(), event) != seen.end();
        });
    }
};

class VisibleLevelPicture : public ::testing::Test {
protected:
    // What the cache still posts for these photos is delivered here, not in the next test.
    void TearDown() override { platform::MainQueue::drain(); }

    // Declared before the cache, whose folder lies inside it: members are built in this order and
    // destroyed in reverse.
    test::TempDir dir;
    MultiResolutionCache cache{dir / "Caches"};
    Events events;
};

TEST_F(VisibleLevelPicture, ThePictureComesBeforeTheFileAndIsTheLevelsPicture) {
    const fs::path photo = gradientPhoto(dir / "a.jpg");
    const fs::path level = cache.levelURL(photo, Resolution::tiny, {});
    std::optional<Picture> shown;
    // Starts as true, so the check below passes only if the picture callback ran and found no
    // file.
    bool fileExistedWhenShown = true;
    cache.generateCache(
        photo, Resolution::tiny, 0, Lane::visible, 0, [&](const LevelResult& result) {
            events.add(result.ok() ? "answered" : "failed");
        },
        [&](const Picture& picture) {
            fileExistedWhenShown = fs::exists(level);
            shown = picture;
            // Added last: the lock inside makes the two values written above visible to the test
            // thread.
            events.add("shown");
        });
    ASSERT_TRUE(events.waitFor("answered"));
    ASSERT_TRUE(shown);
    EXPECT_FALSE(fileExistedWhenShown);
    EXPECT_EQ(events.seen, (std::vector<std::string>{"shown", "answered"}));
    EXPECT_EQ(shown->width(), 256);
    EXPECT_EQ(shown->height(), 192);
    // Upright: the dark corner is at the top left, the bright red at the right.
    const int channels = shown->channels();
    // Pixel (4, 4) comes from about (10, 10) in the photo, inside the dark corner; the limit of 40
    // leaves room for JPEG and scaling errors.
    EXPECT_LT(shown->row(4)[4 * channels], 40);
    // Column 250 comes from about x = 625, where red was 625 * 255 / 639 = 249.
    EXPECT_GT(shown->row(150)[250 * channels], 200);
}

TEST_F(VisibleLevelPicture, AShownLevelLetsTheNextCellStartWhileItIsWritten) {
    cache.maxItemsInFlight = 1;
    const fs::path first = gradientPhoto(dir / "first.jpg");
    const fs::path second = gradientPhoto(dir / "second.jpg");
    // The first level's file waits until the second cell's picture is shown (or gives up).
    bool secondShownBeforeFirstFiled = false;
    // If the slot stayed taken until the file was written, the second cell could not start, this
    // wait would run out and the flag would stay false. The second photo's filing passes straight
    // through.
    cache.beforeFiling = [&](const fs::path& image) {
        if (image.filename() == "first.jpg") secondShownBeforeFirstFiled = events.waitFor("second shown");
    };
    for (const auto& photo : {first, second}) {
        // Copied into both callbacks, because they can run after this pass of the loop has ended.
        const std::string name = photo.stem().string();
        cache.markVisible(photo);
        cache.generateCache(
            photo, Resolution::tiny, 0, Lane::visible, 0,
            [this, name](const LevelResult& result) { events.add(name + (result.ok() ? " answered" : " failed")); },
            [this, name](const Picture&) { events.add(name + " shown"); });
    }
    ASSERT_TRUE(events.waitFor("first answered"));
    ASSERT_TRUE(events.waitFor("second answered"));
    EXPECT_TRUE(secondShownBeforeFirstFiled) << "one slot, and the second cell waited for the first one's file";
}

}  // namespace
}  // namespace vt
