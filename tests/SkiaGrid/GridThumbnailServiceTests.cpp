// SPDX-License-Identifier: GPL-3.0-or-later
#include "GridTestSupport.h"
#include "Cache/MultiResolutionCache.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Image/ImageDestination.h"
#include "SkiaGrid/Host/GridThumbnailService.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

namespace vt {
namespace {

namespace fs = std::filesystem;
using platform::MainQueue;
using platform::Picture;

// Records what reaches the view: "final"/"preview"/"none" by the picture's width.
class RecordingTarget : public GridThumbnailTarget {
public:
    // The picture's width is the only evidence kept, so a drawn placeholder is recorded as "final"
    // just like a generated level. The answer is added and the waiters are woken under the lock
    // because deliveries and waits can run on different threads.
    void setThumbnail(const Picture& image, const fs::path&, int) override {
        std::lock_guard guard(lock);
        answers.push_back(image.isNull() ? "none" : image.width() == kPreviewWidth ? "preview" : "final");
        changed.notify_all();
    }
    void invalidateThumbnail(const fs::path& url) override {
        std::lock_guard guard(lock);
        invalidated.push_back(url);
    }
    // Returns at the first answer that is not a preview, so "none" ends the wait as well. There is
    // no time limit: call it only where such an answer is bound to come from another thread, since
    // the caller's own thread is blocked here.
    void waitForFinal() {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] {
            for (const auto& answer : answers)
                if (answer != "preview") return true;
            return false;
        });
    }
    // Hands out a copy, so a test can compare it without holding the lock against later
    // deliveries.
    std::vector<std::string> snapshot() {
        std::lock_guard guard(lock);
        return answers;
    }

    // Has to differ from the width of every picture that should count as "final", such as the
    // 64-pixel levels the fixture's generator writes. With equal widths a preview and a level
    // could not be told apart.
    static constexpr int kPreviewWidth = 17;
    // Guards both lists. It is public, like the condition variable, because WaitingTarget waits on
    // another target's answers from outside.
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> answers;
    std::vector<fs::path> invalidated;
};

// Runs the real service and the real cache on files in a temporary directory, replacing just the
// level generator. Tests steer the timing through beforeRender and the preview extractor, then
// read the render count and what each target recorded.
class GridThumbnailServiceTest : public ::testing::Test {
protected:
    GridThumbnailServiceTest() {
        // Does what the cache needs to treat a level as valid later: a picture at the level's own
        // path and metadata that names the level. Without the metadata step, a second request
        // could not be expected to be answered from disk. The 64 × 48 size is the same for every
        // level, as the tests look at no more than the kind of answer.
        cache.levelGenerator = [this](const fs::path& image, Resolution level, const XMPTransformState& state)
            -> Result<MultiResolutionCache::GeneratedLevel, GenerationError> {
            {
                // The count has its own scope so that the lock is free again before beforeRender,
                // which may block on a gate for as long as a test wishes.
                std::lock_guard guard(renderLock);
                ++renders;
            }
            // Comes before anything is written, so a held render leaves no level file that another
            // request could find.
            if (beforeRender) beforeRender();
            // Taken before the level is written and stored with it below, so the metadata
            // describes the source as it was when the render began.
            const auto stamp = cache.stampSource(image);
            fs::create_directories(cache.imageFolder(image));
            const fs::path file = cache.levelURL(image, level, state);
            EXPECT_TRUE(platform::ImageDestination::write(test::solidPicture(64, 48), file, platform::ImageFormat::png).ok());
            EXPECT_TRUE(cache.writeVariantMetadata(image, state, {level}, stamp));
            return MultiResolutionCache::GeneratedLevel{file, false};
        };
    }

    // Writes JPEG data whatever the extension is: "slow.dng" and "old.x3f" hold ordinary JPEG
    // pictures, so any difference in how they are treated comes from the name.
    fs::path source(const std::string& name) {
        const fs::path file = dir / name;
        EXPECT_TRUE(platform::ImageDestination::write(test::solidPicture(80, 60), file, platform::ImageFormat::jpeg).ok());
        // Old enough to count as settled.
        fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1));
        return file;
    }
    // Without an extractor argument, previews are 17 pixels wide, so a preview shown for a file
    // that should get none appears as an extra "preview" in the answers. A queue is needed just by
    // tests that have to hold requests back.
    std::shared_ptr<GridThumbnailService> service(GridThumbnailServices::PreviewExtractor preview = {},
                                                  platform::QueuePtr queue = {}) {
        GridThumbnailServices services;
        // The service gets a plain pointer to the fixture's cache, so the cache has to outlive
        // whatever work the service still has under way.
        services.cache = &cache;
        services.queue = std::move(queue);
        services.embeddedPreview = preview ? std::move(preview) : [](const fs::path&, int) -> std::optional<Picture> {
            return test::solidPicture(RecordingTarget::kPreviewWidth, 10);
        };
        return GridThumbnailService::make(std::move(services));
    }

    // Declared before the cache, whose folder lies inside it. Members are destroyed in reverse
    // order, so the cache goes first.
    test::TempDir dir;
    MultiResolutionCache cache{dir / "Caches"};
    // Empty means that renders run unheld. The generator reads it without a lock, so set it before
    // making the request it is meant for.
    std::function<void()> beforeRender;
    std::mutex renderLock;
    int renders = 0;
};

TEST(GridThumbnailLevels, RequestedSizePicksTheLevelThatServesIt) {
    struct Case {
        int pixels;
        Resolution level;
    };
    const Case cases[] = {{100, Resolution::tiny},   {256, Resolution::tiny},   {257, Resolution::small},
                          {300, Resolution::small},  {1024, Resolution::medium}, {1025, Resolution::large},
                          {4000, Resolution::large}};
    // The upper bounds belong to the smaller level: 256 is still tiny and 257 is small, 1024 is
    // medium and 1025 is large. Sizes beyond that, such as 4000, stay at large.
    for (const auto& c : cases) EXPECT_EQ(GridThumbnailService::levelForPixelSize(c.pixels), c.level) << c.pixels;
}

TEST_F(GridThumbnailServiceTest, TwoRequestsForOneLevelCauseOneGenerationAndTwoAnswers) {
    const fs::path image = source("a.jpg");
    std::promise<void> release;
    // A shared future can be waited on repeatedly and from several copies of the hook. Once the
    // promise is set, later renders pass the gate without stopping.
    std::shared_future<void> gate = release.get_future().share();
    beforeRender = [gate] { gate.wait(); };
    auto first = std::make_shared<RecordingTarget>();
    auto second = std::make_shared<RecordingTarget>();
    auto grid = service();
    // Both requests reach the cache while the first one's render is held.
    grid->produceImage(first, image, 300);
    grid->produceImage(second, image, 400);
    // Opened before the drain, because neither answer can be complete while the render is held.
    release.set_value();
    MainQueue::drain();
    EXPECT_EQ(renders, 1);
    EXPECT_EQ(first->snapshot(), std::vector<std::string>{"final"});
    EXPECT_EQ(second->snapshot(), std::vector<std::string>{"final"});

    // The level is valid now: answered from disk without a generation.
    auto third = std::make_shared<RecordingTarget>();
    // 512 falls in the same level as 300 and 400, which the unchanged render count confirms.
    grid->request(third, image, false, 512);
    MainQueue::drain();
    EXPECT_EQ(third->snapshot(), std::vector<std::string>{"final"});
    EXPECT_EQ(renders, 1);
}

// Holds its own delivery until the other cell has its image (at most a few seconds, so that
// a fault fails the test instead of hanging it).
class WaitingTarget : public RecordingTarget {
public:
    explicit WaitingTarget(std::shared_ptr<RecordingTarget> other) : other(std::move(other)) {}
    void setThumbnail(const Picture& image, const fs::path& url, int pixelSize) override {
        {
            // Waits on the other target's lock and condition, not its own: the wait gives up that
            // lock, which lets the other delivery record its answer. An answer already there ends
            // the wait at once, and after ten seconds without one sawOther stays false.
            std::unique_lock guard(other->lock);
            sawOther = other->changed.wait_for(guard, std::chrono::seconds(10),
                                               [&] { return !other->answers.empty(); });
        }
        // Recorded after the wait, so this target's answer is the later of the two when deliveries
        // run side by side.
        RecordingTarget::setThumbnail(image, url, pixelSize);
    }
    std::shared_ptr<RecordingTarget> other;
    // Atomic because the delivering thread writes it and the test's thread reads it without taking
    // a lock.
    std::atomic<bool> sawOther{false};
};

TEST_F(GridThumbnailServiceTest, ACellStillTakingItsImageDoesNotHoldUpTheCellsAnsweredAfterIt) {
    const fs::path first = source("first.jpg");
    const fs::path second = source("second.jpg");
    auto secondTarget = std::make_shared<RecordingTarget>();
    auto firstTarget = std::make_shared<WaitingTarget>(secondTarget);
    auto grid = service();
    // The first level is answered first (the cache answers in the order it took the items);
    // its cell then waits for the second one's image.
    grid->produceImage(firstTarget, first, 300);
    grid->produceImage(secondTarget, second, 300);
    MainQueue::drain();
    // Two sources mean two renders; the shared level of the earlier test does not apply here.
    EXPECT_EQ(renders, 2);
    EXPECT_EQ(secondTarget->snapshot(), std::vector<std::string>{"final"});
    EXPECT_EQ(firstTarget->snapshot(), std::vector<std::string>{"final"});
    EXPECT_TRUE(firstTarget->sawOther) << "the second cell's answer waited for the first cell's delivery";
}

TEST_F(GridThumbnailServiceTest, ACellShowsItsLevelsPictureBeforeTheFileIsWrittenThenTheFile) {
    cache.levelGenerator = nullptr;  // the real decode, encode and write
    auto gradient = platform::PictureBuffer::allocate(400, 300, platform::PixelFormat::rgb8());
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x) {
            // Three bytes for each pixel, starting from the row's own address, so the loop does
            // not depend on how far apart rows lie in memory.
            std::uint8_t* p = gradient->row(y) + 3 * x;
            // Spreads the columns over the full byte range: x = 0 gives 0 and x = 399 gives 255.
            // The rows do the same with 299 as the divisor.
            p[0] = std::uint8_t(x * 255 / 399);
            p[1] = std::uint8_t(y * 255 / 299);
            p[2] = 90;
        }
    const fs::path image = dir / "gradient.jpg";
    ASSERT_TRUE(platform::ImageDestination::write(std::move(gradient).value().freeze(platform::ColorSpace::sRGB()),
                                                  image, platform::ImageFormat::jpeg));
    fs::last_write_time(image, fs::file_time_type::clock::now() - std::chrono::hours(1));
    // Worked out with the default transform state, as the picture has no edits. The target checks
    // this path, so a different state here would make it look for the wrong file.
    const fs::path level = cache.levelURL(image, Resolution::tiny, {});

    // Each answer's width and whether the level file existed when it came.
    struct Target : GridThumbnailTarget {
        void setThumbnail(const Picture& picture, const fs::path&, int) override {
            std::lock_guard guard(lock);
            // The file is looked for at the moment of delivery. Checking afterwards would find it
            // for both answers and hide their order.
            answers.emplace_back(picture.width(), fs::exists(level));
            changed.notify_all();
        }
        void invalidateThumbnail(const fs::path&) override {}
        fs::path level;
        std::mutex lock;
        std::condition_variable changed;
        std::vector<std::pair<int, bool>> answers;
    };
    auto target = std::make_shared<Target>();
    // Set before the request, since a delivery on another thread may read it straight away.
    target->level = level;
    // The test's only reference to the service ends with this statement, so both answers have to
    // arrive without the caller keeping it alive.
    service()->produceImage(target, image, 256);
    std::unique_lock guard(target->lock);
    // The old way gives one answer only, once the file is written.
    target->changed.wait_for(guard, std::chrono::seconds(20), [&] { return target->answers.size() == 2; });
    EXPECT_EQ(target->answers, (std::vector<std::pair<int, bool>>{{256, false}, {256, true}}));
}

TEST_F(GridThumbnailServiceTest, RawPreviewShowsWhileTheLevelIsGeneratedButNeverAfterIt) {
    // Slow generation: the embedded preview first, then the level.
    {
        const fs::path raw = source("slow.dng");
        std::promise<void> release;
        std::shared_future<void> gate = release.get_future().share();
        // Holds the level until produceImage has returned, which gives the preview the lead that
        // the expected order needs.
        beforeRender = [gate] { gate.wait(); };
        auto target = std::make_shared<RecordingTarget>();
        auto grid = service([&](const fs::path&, int) -> std::optional<Picture> {
            return test::solidPicture(RecordingTarget::kPreviewWidth, 10);
        });
        grid->produceImage(target, raw, 300);
        release.set_value();
        MainQueue::drain();
        EXPECT_EQ(target->snapshot(), (std::vector<std::string>{"preview", "final"}));
    }
    // The level arrives while the preview is being extracted: the preview is dropped.
    {
        const fs::path raw = source("fast.nef");
        beforeRender = {};
        auto target = std::make_shared<RecordingTarget>();
        auto grid = service([&](const fs::path&, int) -> std::optional<Picture> {
            // Makes the preview late on purpose: the extractor returns its picture only after the
            // level has been delivered. The level therefore must not depend on the extraction
            // finishing, or this would never return.
            target->waitForFinal();
            return test::solidPicture(RecordingTarget::kPreviewWidth, 10);
        });
        grid->produceImage(target, raw, 300);
        MainQueue::drain();
        EXPECT_EQ(target->snapshot(), std::vector<std::string>{"final"});
    }
}

TEST_F(GridThumbnailServiceTest, AWithdrawnRequestIsNeitherRenderedNorAnswered) {
    const fs::path running = source("running.jpg");
    const fs::path queued = source("queued.jpg");
    const fs::path notStarted = source("not-started.jpg");
    std::promise<void> releaseRender;
    std::shared_future<void> renderGate = releaseRender.get_future().share();
    beforeRender = [renderGate] { renderGate.wait(); };
    // The test supplies the request queue so that it can block it and flush it. Being serial, it
    // runs the requests in the order made.
    const auto requests = platform::DispatchQueue::serial("test.grid-requests", platform::QoS::utility);
    auto grid = service({}, requests);
    cache.maxItemsInFlight = 1;  // the second level waits behind the held render
    auto runningTarget = std::make_shared<RecordingTarget>();
    auto queuedTarget = std::make_shared<RecordingTarget>();
    auto notStartedTarget = std::make_shared<RecordingTarget>();

    grid->request(runningTarget, running, false, 300);
    grid->request(queuedTarget, queued, false, 300);
    requests->sync([] {});  // both reached the cache; the first one's render is held
    std::promise<void> releaseRequests;
    // Occupies the serial queue, so the third request stays behind this block and is withdrawn
    // before the service has started on it.
    requests->async([gate = releaseRequests.get_future().share()] { gate.wait(); });
    grid->request(notStartedTarget, notStarted, false, 300);

    // Their cells left the screen.
    grid->withdraw(queued, 300);
    grid->withdraw(notStarted, 300);
    // The request queue is opened and flushed while the first render is still held. The third
    // request is thus dealt with as withdrawn before the cache has room for another item; then the
    // render is let go.
    releaseRequests.set_value();
    requests->sync([] {});
    releaseRender.set_value();
    MainQueue::drain();
    EXPECT_EQ(runningTarget->snapshot(), std::vector<std::string>{"final"});
    EXPECT_TRUE(queuedTarget->snapshot().empty()) << "no nil answer: the cell asks again when it comes back";
    EXPECT_TRUE(notStartedTarget->snapshot().empty());
    EXPECT_EQ(renders, 1);

    // Back on screen: asked again and answered.
    grid->request(queuedTarget, queued, false, 300);
    MainQueue::drain();
    EXPECT_EQ(queuedTarget->snapshot(), std::vector<std::string>{"final"});
}

TEST_F(GridThumbnailServiceTest, RefusedFilesGetAPlaceholderAndNoPreview) {
    // The content is a readable JPEG, so the refusal rests on the extension, and neither the
    // extractor nor the generator is called.
    const fs::path x3f = source("old.x3f");
    int extractions = 0;
    auto grid = service([&](const fs::path&, int) -> std::optional<Picture> {
        ++extractions;
        return std::nullopt;
    });
    auto target = std::make_shared<RecordingTarget>();
    grid->produceImage(target, x3f, 256);
    MainQueue::drain();
    EXPECT_EQ(target->snapshot(), std::vector<std::string>{"final"}) << "the drawn placeholder";
    EXPECT_EQ(extractions, 0);
    EXPECT_EQ(renders, 0);

    // A file the cache gave up on: the placeholder too, nil for an ordinary missing image.
    const fs::path broken = source("broken.jpg");
    // Recorded before the request, so the cache has already given up on the file when it is asked
    // and no render is tried. The answer is a picture and not "none", which is how the placeholder
    // shows in the record.
    cache.recordFailure(broken, MultiResolutionCache::kUndecodableWeight, "test");
    auto second = std::make_shared<RecordingTarget>();
    grid->produceImage(second, broken, 256);
    MainQueue::drain();
    EXPECT_EQ(second->snapshot(), std::vector<std::string>{"final"});
    EXPECT_EQ(renders, 0);
}

}  // namespace
}  // namespace vt
