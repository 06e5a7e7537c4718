// SPDX-License-Identifier: GPL-3.0-or-later
#include "InvalidationTestSupport.h"
#include "Metadata/Orientation/XMPOrientation.h"
#include "Metadata/Sidecar/XMPWriteError.h"
#include "Metadata/Sidecar/XMPWriteGuard.h"
#include "Metadata/Undo/SidecarUndoHook.h"
#include "Platform/System/PendingWrites.h"

#include <gtest/gtest.h>

#include <future>

namespace vt {
namespace {

namespace fs = std::filesystem;
using platform::MainQueue;

// Turns photos through writeRotationAndRotateLevels and checks both results of a turn: the
// orientation stored in the sidecar, and the cached levels, which are turned from their own
// pixels. Most tests render levels first, call the fixture's rotate, then read the state back with
// xmpTransform and ask for levels under that new state. Posted notifications, log lines and
// develop notes show which route the cache took. The remaining tests cover the exceptions: whole
// turns, photos without levels, cropped photos, a refused write, the watcher's echo and a quit in
// the middle of the work.
class RecordingTransaction : public SidecarUndoTransaction {
public:
    // Appends under the lock, while the test reads the list without it. That holds only because
    // the test looks after rotate has returned.
    void record(const fs::path& imageURL) override {
        std::lock_guard guard(lock);
        recorded.push_back(imageURL);
    }
    void finish() override {}
    std::mutex lock;
    std::vector<fs::path> recorded;
};

class RotationTest : public test::CacheInvalidationFixture {
protected:
    // The read-only roots are set on the class, not on an object, so a root left behind would make
    // sidecar writes fail in later tests too.
    void TearDown() override {
        XMPWriteGuard::setReadOnlyRoots({});
        test::CacheInvalidationFixture::TearDown();
    }
    // The callback writes into a local by reference, so it must have run by the time the drain
    // returns. An empty optional means no answer came at all, which the tests tell apart from an
    // answer that carries an error.
    std::optional<Result<XMPOrientation, XMPWriterError>> rotate(const fs::path& image, std::int64_t turns,
                                                                 std::shared_ptr<SidecarUndoTransaction> transaction = {}) {
        std::optional<Result<XMPOrientation, XMPWriterError>> answer;
        cache.writeRotationAndRotateLevels(image, turns, std::move(transaction),
                                           [&](const Result<XMPOrientation, XMPWriterError>& r) { answer = r; });
        MainQueue::drain();
        return answer;
    }
};

// Red and green (0 or 1) of the turned level's top left, top right and bottom left corners.
// The photo's red grows to the right and its green downwards, so each turn puts a different
// original corner in each place, and a mirror where a turn belongs moves at least one.
struct TurnedCorners {
    // Quarter turns, clockwise when positive: 1 on an upright photo gives orientation 6, -1 gives
    // 8 and 2 gives 3.
    std::int64_t turns;
    int code;
    std::pair<int, int> size;
    double corners[3][2];
};

// The ASSERTs in here end only this helper, not the calling test, which goes on with its next
// check after a level that can't be opened.
void expectCorners(const fs::path& level, const TurnedCorners& c) {
    auto source = platform::ImageSource::open(level);
    ASSERT_TRUE(source.ok());
    auto picture = source->decode(true);
    ASSERT_TRUE(picture.ok());
    const int w = picture->width(), h = picture->height(), inset = 3;
    // Samples lie 3 pixels inside the edges, away from the border. At a width of 170 the
    // right-hand sample is at 170 - 1 - 3 = 166. The gradient has already moved a little there,
    // which the tolerance of 0.1 allows for.
    const std::pair<int, int> at[3] = {{inset, inset}, {w - 1 - inset, inset}, {inset, h - 1 - inset}};
    for (int i = 0; i < 3; ++i)
        for (int channel = 0; channel < 2; ++channel)
            EXPECT_NEAR(test::sampleAt(*picture, at[i].first, at[i].second, channel), c.corners[i][channel], 0.1)
                << "corner " << i << " channel " << channel;
}

TEST_F(RotationTest, TurnsTheValidLevelsByTheirOwnPixels) {
    // Worked through for one clockwise turn: the original bottom left (red 0, green 1) comes to
    // the top left, the top left (0, 0) to the top right, and the bottom right (1, 1) to the
    // bottom left. Quarter turns also swap the sides to 170 by 256, while the half turn keeps 256
    // by 170.
    const TurnedCorners cases[] = {
        {1, 6, {170, 256}, {{0, 1}, {0, 0}, {1, 1}}},
        {-1, 8, {170, 256}, {{1, 0}, {1, 1}, {0, 0}}},
        {2, 3, {256, 170}, {{1, 1}, {0, 1}, {1, 0}}},
    };
    for (const TurnedCorners& c : cases) {
        const auto turns = c.turns;
        const int code = c.code;
        SCOPED_TRACE(turns);
        const fs::path image = photo("turn" + std::to_string(code) + ".jpg");
        // Small is left out, so the check further down can show that a turn handles only the
        // levels that were there and doesn't create the missing one.
        render(image, {Resolution::tiny, Resolution::medium});
        test::PostedImages invalidated("CacheInvalidated");
        test::PostedImages rotationChanged("ImageRotationChanged");
        auto transaction = std::make_shared<RecordingTransaction>();
        std::optional<Result<XMPOrientation, XMPWriterError>> answer;
        const auto lines = test::loggedLines([&] { answer = rotate(image, turns, transaction); });

        ASSERT_TRUE(answer && answer->ok());
        EXPECT_EQ(answer->value().exifValue(), code);
        EXPECT_EQ(test::linesWithPrefix(lines, "🔄"),
                  std::vector<std::string>{"🔄 ROTATE: " + image.filename().string() +
                                           " → 256,1024 px turned from the cache (tiff:Orientation " +
                                           std::to_string(code) + ")"});
        EXPECT_EQ(invalidated.images(), std::vector<std::string>{image.string()});
        EXPECT_EQ(rotationChanged.images(), std::vector<std::string>{image.string()});
        EXPECT_EQ(transaction->recorded, std::vector<fs::path>{image});
        // Read again after the write, because validity and level paths depend on the transform
        // state; the state from before the turn would point to the old levels.
        const XMPTransformState after = cache.xmpTransform(image);
        EXPECT_EQ(after.orientation, code);
        EXPECT_TRUE(cache.isCacheValid(image, Resolution::tiny, after));
        EXPECT_TRUE(cache.isCacheValid(image, Resolution::medium, after));
        EXPECT_FALSE(cache.isCacheValid(image, Resolution::small, after));
        const fs::path tiny = cache.levelURL(image, Resolution::tiny, after);
        EXPECT_EQ(test::pictureSize(tiny), c.size);
        // Medium has to lie the same way as tiny: a tiny level of 170 by 256 is upright, so 683 by
        // 1024 is expected.
        const std::pair<int, int> medium =
            c.size.first < c.size.second ? std::pair<int, int>{683, 1024} : std::pair<int, int>{1024, 683};
        EXPECT_EQ(test::pictureSize(cache.levelURL(image, Resolution::medium, after)), medium);
        expectCorners(tiny, c);
    }
    // The notes add up over the whole loop: one for each of the three turns.
    EXPECT_EQ(developNotes.size(), 3u);
}

// A turn of several photos just before the quit: the quit's wait for the writes ends once every
// sidecar holds its turn, however long the turned levels take to encode (held here, as a
// busy encoder holds them), and the levels are turned all the same afterwards. Two turns of one
// photo written before its levels are turned leave levels of the state the second one wrote.
TEST_F(RotationTest, TheQuitWaitsForTheTurnsInTheSidecarsNotForTheirLevels) {
    std::vector<fs::path> images;
    for (int i = 0; i < 3; ++i) {
        images.push_back(photo("quit" + std::to_string(i) + ".jpg", 300, 200));
        render(images.back(), {Resolution::tiny});
    }
    std::promise<void> encoder;
    // Occupies the queue that turns levels until the promise is set, so the wait for pending
    // writes below runs while no level can be finished.
    MultiResolutionCache::rotatedLevelsQueue()->async([busy = encoder.get_future().share()] { busy.wait(); });
    for (const auto& image : images) cache.writeRotationAndRotateLevels(image, 1, nullptr, {});
    // The first photo gets a second quarter turn and ends at 3 (6 turned once more), while the
    // other two stay at 6.
    cache.writeRotationAndRotateLevels(images[0], 1, nullptr, {});

    // Ten seconds is only the upper limit. If the pending writes included the turned levels, the
    // held queue would use up that time and the returned list would name what was left.
    const auto unfinished =
        platform::PendingWrites::shared().finish(std::chrono::steady_clock::now() + std::chrono::seconds(10));
    EXPECT_EQ(unfinished, std::vector<std::string>{});
    EXPECT_EQ(cache.xmpTransform(images[0]).orientation, 3);
    for (std::size_t i = 1; i < images.size(); ++i) EXPECT_EQ(cache.xmpTransform(images[i]).orientation, 6) << i;

    // Has to come before the drain, since the levels can't be turned while the queue is still
    // held.
    encoder.set_value();
    MainQueue::drain();
    // Two quarter turns make a half turn, so the level is 256 by 170 again with opposite corners
    // exchanged. Turning the pixels only once would leave it upright and fail the size check.
    const TurnedCorners halfTurn{2, 3, {256, 170}, {{1, 1}, {0, 1}, {1, 0}}};
    const XMPTransformState twice = cache.xmpTransform(images[0]);
    ASSERT_TRUE(cache.isCacheValid(images[0], Resolution::tiny, twice));
    EXPECT_EQ(test::pictureSize(cache.levelURL(images[0], Resolution::tiny, twice)), halfTurn.size);
    expectCorners(cache.levelURL(images[0], Resolution::tiny, twice), halfTurn);
    for (std::size_t i = 1; i < images.size(); ++i) EXPECT_TRUE(valid(images[i], Resolution::tiny)) << i;
}

TEST_F(RotationTest, WatcherEchoOfTheRotationsSidecarWriteKeepsTheTurnedLevels) {
    const fs::path image = photo("echo.jpg", 300, 200);
    render(image, {Resolution::tiny});
    const auto answer = rotate(image, 1);
    ASSERT_TRUE(answer && answer->ok());
    const XMPTransformState after = cache.xmpTransform(image);
    ASSERT_TRUE(cache.isCacheValid(image, Resolution::tiny, after));

    // Created after the rotation, so it counts only what the file changes below post and not the
    // rotation's own notification.
    test::PostedImages invalidated("CacheInvalidated");
    // The manual clock is 2 past the rotation at the first change, which is taken as the echo, and
    // 4 past it at the second, which is heard.
    clockScope.advance(2);
    cache.handleFileChange(dir / "echo.xmp");
    MainQueue::drain();
    EXPECT_TRUE(invalidated.images().empty());
    EXPECT_TRUE(cache.isCacheValid(image, Resolution::tiny, after));

    // A change well after the rotation is the user's own and is heard.
    clockScope.advance(2);
    cache.handleFileChange(dir / "echo.xmp");
    MainQueue::drain();
    EXPECT_EQ(invalidated.images().size(), 1u);
}

TEST_F(RotationTest, WholeTurnsAndMissingLevelsWriteNothing) {
    const fs::path image = photo("whole.jpg", 300, 200);
    render(image, {Resolution::tiny});
    test::PostedImages invalidated("CacheInvalidated");
    test::PostedImages rotationChanged("ImageRotationChanged");
    // All multiples of four, including zero and a negative one, so each comes down to no turn and
    // the orientation stays 1.
    for (const std::int64_t turns : {4, 0, -8}) {
        const auto answer = rotate(image, turns);
        ASSERT_TRUE(answer && answer->ok());
        EXPECT_EQ(answer->value().exifValue(), 1);
    }
    // Each call still announces a rotation, although no level became invalid.
    EXPECT_EQ(rotationChanged.images().size(), 3u);
    EXPECT_TRUE(invalidated.images().empty());
    // One entry only: no turned variant was added beside the rendered one.
    EXPECT_EQ(cache.cachedVariantSuffixes(image), std::vector<std::string>{""});

    const fs::path bare = photo("bare.jpg", 300, 200);
    std::optional<Result<XMPOrientation, XMPWriterError>> answer;
    const auto lines = test::loggedLines([&] { answer = rotate(bare, 1); });
    ASSERT_TRUE(answer && answer->ok());
    EXPECT_EQ(test::linesWithPrefix(lines, "🔄"),
              std::vector<std::string>{"🔄 ROTATE: bare.jpg — no level to turn, rendered again"});
    EXPECT_TRUE(invalidated.images().empty());
}

TEST_F(RotationTest, CroppedImageIsRenderedAgainAfterTheTurn) {
    const fs::path image = photo("crop.jpg", 1200, 800);
    // The crop keeps 0.5 of the width and 0.8 of the height, so 600 by 640 pixels of the 1200 by
    // 800 photo.
    test::writeFile(dir / "crop.xmp", test::sidecarPacket("crs:HasCrop=\"True\" crs:CropTop=\"0.1\" crs:CropLeft=\"0.1\" "
                                                          "crs:CropBottom=\"0.9\" crs:CropRight=\"0.6\""));
    // If the crop weren't read, the photo would take the ordinary turning route and the test would
    // say nothing about crops.
    ASSERT_TRUE(cache.xmpTransform(image).hasCrop);
    render(image, {Resolution::tiny});
    test::PostedImages invalidated("CacheInvalidated");
    const auto answer = rotate(image, 1);
    ASSERT_TRUE(answer && answer->ok());
    // Two notifications for the one turn, where an uncropped photo gets a single one.
    EXPECT_EQ(invalidated.images(), (std::vector<std::string>{image.string(), image.string()}));
    // The test doesn't render after the turn, so a valid level here comes from the cache's own new
    // render.
    EXPECT_TRUE(valid(image, Resolution::tiny));
}

TEST_F(RotationTest, FailedSidecarWriteTouchesNothing) {
    const fs::path image = photo("locked.jpg", 300, 200);
    render(image, {Resolution::tiny});
    // Set only after the photo and its level exist, so the sidecar write is what gets refused.
    XMPWriteGuard::setReadOnlyRoots({dir.path().string()});
    test::PostedImages invalidated("CacheInvalidated");
    test::PostedImages rotationChanged("ImageRotationChanged");
    const auto answer = rotate(image, 1);
    // The failure must reach the callback as an error; a missing answer would leave a caller
    // waiting.
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->ok());
    EXPECT_TRUE(invalidated.images().empty());
    EXPECT_TRUE(rotationChanged.images().empty());
    EXPECT_TRUE(developNotes.empty());
    EXPECT_EQ(cache.cachedVariantSuffixes(image), std::vector<std::string>{""});
}

}  // namespace
}  // namespace vt
