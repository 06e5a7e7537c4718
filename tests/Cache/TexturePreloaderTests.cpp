// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/MultiResolutionCache.h"
#include "Cache/TexturePreloader/LevelTexture.h"
#include "Cache/TexturePreloader/TexturePreloader.h"
#include "Cache/TexturePreloader/TexturePreloaderBudget.h"
#include "CacheTestSupport.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Image/ImageDestination.h"
#include "Platform/ImageTestSupport.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace vt {
namespace {

namespace fs = std::filesystem;

// Folder "A" holds 20 images with valid 256 and 512 px levels and one ("fresh.jpg") whose
// levels were never generated; folder "B" holds two images with levels. Written once
// through the cache for the whole suite.
struct Library {
    // Declared before the cache, which keeps its files in here and so has to be destroyed first.
    test::TempDir dir;
    MultiResolutionCache cache{dir / "Caches"};
    std::vector<fs::path> a;
    fs::path fresh;
    std::vector<fs::path> b;

    Library() {
        // Generation must not wait in real time for a second look at a source file.
        cache.secondLookPause = [](double) {};
        for (int i = 0; i < 20; ++i) a.push_back(photo("A", "img" + std::to_string(i) + ".jpg", i));
        // Written without going through photo(), which is what leaves it without levels.
        fresh = writeJPEG(dir / "A" / "fresh.jpg", 0);
        for (int i = 0; i < 2; ++i) b.push_back(photo("B", "pic" + std::to_string(i) + ".jpg", 100 + i));
    }

    static fs::path writeJPEG(const fs::path& file, int seed) {
        fs::create_directories(file.parent_path());
        // Each seed gives a colour of its own, so a texture from the wrong image shows in its
        // pixels. The red value may wrap, as 100 * 11 = 1100 becomes 76, but blue still differs
        // between the seeds in use. The picture is larger than 512 px, so both levels are scaled
        // down from it.
        const auto picture = test::makeSolidPicture(640, 427, std::uint8_t(seed * 11), 120, std::uint8_t(255 - seed));
        EXPECT_TRUE(platform::ImageDestination::write(picture, file, platform::ImageFormat::jpeg).ok());
        // Old enough not to count as still being written.
        test::setModificationDate(file, std::chrono::system_clock::now() - std::chrono::hours(1));
        return file;
    }

    fs::path photo(const std::string& folder, const std::string& name, int seed) {
        const fs::path file = writeJPEG(dir / folder / name, seed);
        // The default transform state stands for an unedited photo. Both tiers need their level on
        // disk, because a warm-up only loads levels and does not generate them.
        const auto levels = cache.generateLevels(file, {Resolution::tiny, Resolution::small}, XMPTransformState());
        EXPECT_TRUE(levels.ok());
        return file;
    }
};

// Each test has its own clock, notification center, log and preloader over one library shared by
// the suite. Tests may only read that library: one that changed a photo or its levels would change
// what later tests find. Invalidations are therefore posted to the test's own center or made on
// its own preloader.
class TexturePreloaderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { library = std::make_unique<Library>(); }
    // Releases the cache and the temporary folder when the suite ends, rather than during the
    // destruction of static objects.
    static void TearDownTestSuite() { library.reset(); }

    static std::unique_ptr<Library> library;

    test::ManualClockScope clock;
    platform::NotificationCenter center;
    std::mutex logLock;
    std::vector<std::string> lines;
    // Declared last because it uses the clock, the center and the log above: it is built after
    // them and released before them. The budget of 1 GiB is far more than the library's textures
    // need, so tests with this preloader do not run into it.
    std::shared_ptr<TexturePreloader> preloader = make(std::int64_t(1) << 30);

    void TearDown() override {
        // Lets every paused pass run out before the preloader and the center go.
        clock.advance(30);
    }

    std::shared_ptr<TexturePreloader> make(std::int64_t budget) {
        TexturePreloader::Options options;
        options.budgetBytes = budget;
        // The callback captures the fixture, so no preloader may log after the test object is
        // gone. The lock keeps the list whole if a pass logs from another thread.
        options.log = [this](std::string line) {
            std::lock_guard lock(logLock);
            lines.push_back(std::move(line));
        };
        return TexturePreloader::create(library->cache, center, std::move(options));
    }

    std::vector<std::string> log() {
        std::lock_guard lock(logLock);
        return lines;
    }
    int countLines(const std::string& line) {
        const auto all = log();
        return int(std::count(all.begin(), all.end(), line));
    }
    // The lines from the first one that starts with `prefix` on, `count` of them.
    std::vector<std::string> linesFrom(const std::string& prefix, std::size_t count) {
        const auto all = log();
        // rfind with position 0 can only match at the start of the line, which makes it a prefix
        // test.
        const auto it = std::find_if(all.begin(), all.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
        if (it == all.end()) return {};
        // Gives fewer lines than asked for when the log ends early, and none when the prefix is
        // missing, so a caller that indexes the result depends on the lines being there.
        return std::vector<std::string>(it, it + std::min<std::ptrdiff_t>(count, all.end() - it));
    }

    static std::vector<fs::path> firstOfA(std::size_t n) {
        // There is no bounds check: n may be at most the 20 images of folder A.
        return std::vector<fs::path>(library->a.begin(), library->a.begin() + n);
    }
    fs::path folderA() const { return library->dir / "A"; }
    fs::path folderB() const { return library->dir / "B"; }
};

std::unique_ptr<Library> TexturePreloaderTest::library;

TEST_F(TexturePreloaderTest, WarmUploadsValidLevelsAndCountsMissingOnes) {
    std::vector<bool> preloading;
    auto subscription = preloader->isPreloading.subscribe([&](bool value) { preloading.push_back(value); });

    std::vector<fs::path> urls = firstOfA(3);
    urls.push_back(library->fresh);
    preloader->warmFolder(urls, folderA());
    // Four images stay below the first pause at position 8, so draining the queue finishes both
    // passes and the manual clock still reads 0.00 s.
    platform::MainQueue::drain();

    // Moving to a folder clears the tiers even when they are empty. The image without levels is
    // counted as not yet cached in each pass, not as failed or skipped, and it still belongs to
    // the total of 4.
    EXPECT_EQ(log(), (std::vector<std::string>{
                         "🗑️ [PRELOADER] Cache cleared (0 @ 256px + 0 @ 512px)",
                         "🚀 [PRELOADER] Warming RAM for folder: A",
                         "   Images: 4 (cached levels only — generation is the scheduler's job)",
                         "✅ [PRELOADER] 256px complete in 0.00s",
                         "   Success: 3, Skipped: 0, Not yet cached: 1, Failed: 0",
                         "   256px cache: 3 textures in RAM",
                         "✅ [PRELOADER] 512px complete in 0.00s",
                         "   Success: 3, Skipped: 0, Not yet cached: 1, Failed: 0",
                         "   512px cache: 3 textures in RAM",
                     }));
    // One rise and one fall for the whole warm-up: the flag does not drop between the 256 px and
    // the 512 px pass.
    EXPECT_EQ(preloading, (std::vector<bool>{true, false}));
    EXPECT_EQ(preloader->totalToPreload.get(), 4);
    EXPECT_EQ(preloader->preloadedCount256.get(), 3);
    EXPECT_EQ(preloader->preloadedCount512.get(), 3);
    EXPECT_EQ(preloader->texture(library->fresh, false), nullptr);

    // The texture is the level as stored: its size, its pixels, opaque.
    for (bool highResolution : {false, true}) {
        SCOPED_TRACE(highResolution);
        // The same level read through the cache serves as the reference for size and pixels.
        const auto level =
            library->cache.cachedImage(library->a[1], highResolution ? Resolution::small : Resolution::tiny);
        ASSERT_TRUE(level);
        const TextureRef texture = preloader->texture(library->a[1], highResolution);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->format(), PixelFormat::rgba8);
        EXPECT_EQ(texture->width(), level->width());
        EXPECT_EQ(texture->height(), level->height());
        EXPECT_EQ(std::max(texture->width(), texture->height()), highResolution ? 512 : 256);
        const int x = level->width() / 2, y = level->height() / 2;
        // Rows are found by rowBytes, which may be more than four bytes per pixel times the width.
        // The level has its own channel count, so its index below steps by channels() instead of
        // 4.
        const std::uint8_t* pixel = texture->data() + texture->rowBytes() * y + 4 * x;
        for (int c = 0; c < 3; ++c) EXPECT_EQ(pixel[c], level->row(y)[x * level->channels() + c]);
        EXPECT_EQ(pixel[3], 255);
    }
}

TEST_F(TexturePreloaderTest, EmptyListCompletesBothPasses) {
    // With nothing to load, both passes still have to report their end, or isPreloading would stay
    // true.
    preloader->warmFolder({}, folderB());
    platform::MainQueue::drain();
    EXPECT_EQ(linesFrom("✅ [PRELOADER] 256px", 6),
              (std::vector<std::string>{"✅ [PRELOADER] 256px complete in 0.00s",
                                        "   Success: 0, Skipped: 0, Not yet cached: 0, Failed: 0",
                                        "   256px cache: 0 textures in RAM", "✅ [PRELOADER] 512px complete in 0.00s",
                                        "   Success: 0, Skipped: 0, Not yet cached: 0, Failed: 0",
                                        "   512px cache: 0 textures in RAM"}));
    EXPECT_FALSE(preloader->isPreloading.get());
}

TEST_F(TexturePreloaderTest, LoadsPauseAtEveryEighthPositionOnTheProcessClock) {
    preloader->warmFolder(library->a, folderA());
    platform::MainQueue::drain();
    // Waiting before the image at position 8.
    EXPECT_EQ(preloader->getCacheSize(false), 8u);
    EXPECT_TRUE(preloader->isPreloading.get());
    // The passes wait 0.25 s before positions 8 and 16. This step releases images 8 to 15, the
    // next one images 16 to 19.
    clock.advance(0.25);
    EXPECT_EQ(preloader->getCacheSize(false), 16u);
    clock.advance(0.25);
    EXPECT_EQ(preloader->getCacheSize(false), 20u);
    // Covers the two pauses of the 512 px pass, which starts as soon as the 256 px pass is done.
    clock.advance(0.5);
    EXPECT_FALSE(preloader->isPreloading.get());
    // The first progress line is the one for 20, so none was written at the pauses. Two pauses
    // make 0.50 s; the 512 px time below is 1.00 s because it counts from the start of the
    // warm-up, not of its own pass.
    EXPECT_EQ(linesFrom("   256px Progress", 4),
              (std::vector<std::string>{"   256px Progress: 20/20", "✅ [PRELOADER] 256px complete in 0.50s",
                                        "   Success: 20, Skipped: 0, Not yet cached: 0, Failed: 0",
                                        "   256px cache: 20 textures in RAM"}));
    EXPECT_EQ(linesFrom("   512px Progress", 2),
              (std::vector<std::string>{"   512px Progress: 20/20", "✅ [PRELOADER] 512px complete in 1.00s"}));
    EXPECT_EQ(preloader->preloadedCount512.get(), 20);
}

TEST_F(TexturePreloaderTest, AnotherFolderEmptiesTheTiersAndTheOldPassStoresNothing) {
    preloader->warmFolder(library->a, folderA());
    platform::MainQueue::drain();
    ASSERT_EQ(preloader->getCacheSize(false), 8u);  // image 8 is about to load

    preloader->warmFolder(library->b, folderB());
    // Folder B has too few images to pause. The advance is there to wake the old pass, which must
    // then notice that it has been replaced.
    clock.advance(2);

    // The 8 textures are those loaded before the first pause, and the old 512 px pass had not
    // begun. Both old passes report a drop, so the two success lines counted below are the two
    // passes of folder B.
    EXPECT_EQ(countLines("🗑️ [PRELOADER] Cache cleared (8 @ 256px + 0 @ 512px)"), 1);
    EXPECT_EQ(countLines("⚠️ [PRELOADER] 256px pass dropped after 8 textures"), 1);
    EXPECT_EQ(countLines("⚠️ [PRELOADER] 512px pass dropped after 0 textures"), 1);
    EXPECT_EQ(countLines("   Success: 2, Skipped: 0, Not yet cached: 0, Failed: 0"), 2);
    // The load that finished after the switch was not kept.
    for (const auto& url : library->a) {
        EXPECT_EQ(preloader->texture(url, false), nullptr) << url;
        EXPECT_EQ(preloader->texture(url, true), nullptr) << url;
    }
    EXPECT_EQ(preloader->getCacheSize(false), 2u);
    EXPECT_EQ(preloader->getCacheSize(true), 2u);
    EXPECT_NE(preloader->texture(library->b[1], true), nullptr);
    EXPECT_EQ(preloader->currentFolderURL(), folderB());
    EXPECT_EQ(preloader->totalToPreload.get(), 2);
    EXPECT_EQ(preloader->preloadedCount256.get(), 2);
    EXPECT_EQ(preloader->preloadedCount512.get(), 2);
    EXPECT_FALSE(preloader->isPreloading.get());
}

TEST_F(TexturePreloaderTest, SameFolderIsIgnoredWhileWarmingAndKeptAfterwards) {
    const auto urls = firstOfA(10);
    preloader->warmFolder(urls, folderA());
    platform::MainQueue::drain();
    const auto generation = preloader->currentGeneration();

    // A second request for a folder that is being warmed leaves the generation alone. A new
    // generation would make the running pass stale and throw away its work.
    preloader->warmFolder(urls, folderA());
    EXPECT_EQ(log().back(), "   [PRELOADER] rescan of A — pass already running, not restarting");
    EXPECT_EQ(preloader->currentGeneration(), generation);
    clock.advance(2);
    EXPECT_EQ(countLines("   Success: 10, Skipped: 0, Not yet cached: 0, Failed: 0"), 2);

    // Kept to compare by pointer later: the same object must still be in the tier, not an equal
    // texture loaded anew.
    const TextureRef held = preloader->texture(urls[3], true);
    // From here on the log holds only the second warm-up, so the counts below are not mixed with
    // those of the first.
    lines.clear();
    preloader->warmFolder(urls, folderA());
    clock.advance(2);
    // Nothing cleared, nothing loaded again, no pause needed.
    EXPECT_EQ(linesFrom("🗑️", 1), std::vector<std::string>{});
    EXPECT_EQ(countLines("   Success: 0, Skipped: 10, Not yet cached: 0, Failed: 0"), 2);
    EXPECT_EQ(countLines("✅ [PRELOADER] 512px complete in 0.00s"), 1);
    EXPECT_EQ(preloader->texture(urls[3], true), held);
    // Skipped images count as preloaded: no texture was loaded this time, yet the counters read
    // 10.
    EXPECT_EQ(preloader->preloadedCount256.get(), 10);
    EXPECT_EQ(preloader->preloadedCount512.get(), 10);
}

TEST_F(TexturePreloaderTest, InvalidationNotificationsRemoveTheImageFromBothTiers) {
    const auto urls = firstOfA(3);
    preloader->warmFolder(urls, folderA());
    platform::MainQueue::drain();

    struct Case {
        const char* name;
        ValueMap userInfo;
        std::vector<bool> held;  // urls[0..2] afterwards, in both tiers
    };
    // The rows run in order on one preloader, so removals add up: the last row still expects the
    // first image gone. The first five must change nothing: no URL, a number, an empty string,
    // another key, and a notification of another name.
    const std::vector<Case> cases = {
        {"CacheInvalidated", {}, {true, true, true}},
        {"CacheInvalidated", {{"imageURL", Value(42)}}, {true, true, true}},
        {"CacheInvalidated", {{"imageURL", Value("")}}, {true, true, true}},
        {"CacheInvalidated", {{"url", Value(urls[0])}}, {true, true, true}},
        {"ThumbnailReady", {{"imageURL", Value(urls[0])}}, {true, true, true}},
        {"CacheInvalidated", {{"imageURL", Value(urls[0])}}, {false, true, true}},
        {"ImageRotationChanged", {{"imageURL", Value(urls[2])}}, {false, true, false}},
    };
    for (const auto& c : cases) {
        center.post(c.name, nullptr, c.userInfo);
        for (std::size_t i = 0; i < urls.size(); ++i) {
            SCOPED_TRACE(std::string(c.name) + " #" + std::to_string(i));
            // Checked right after the post, before the main queue is drained, so the removal has
            // to happen within the post itself.
            EXPECT_EQ(preloader->isCached(urls[i], false), c.held[i]);
            EXPECT_EQ(preloader->isCached(urls[i], true), c.held[i]);
        }
    }
    platform::MainQueue::drain();
    EXPECT_EQ(preloader->preloadedCount256.get(), 3);  // counts are left as they are
}

TEST_F(TexturePreloaderTest, PassSupersededDuringItsLastLoadStillCompletes) {
    // Nine images put the last one, at position 8, just behind the pause.
    preloader->warmFolder(firstOfA(9), folderA());
    platform::MainQueue::drain();  // image 8, the last, is about to load
    preloader->warmFolder(library->b, folderB());
    clock.advance(2);

    // The pass looks for a successor before it goes on to a further image. Here none follows the
    // load in flight, so it ends as complete after one pause of 0.25 s. The texture it may no
    // longer store is counted as not yet cached, giving 8 and 1.
    EXPECT_EQ(countLines("⚠️ [PRELOADER] 256px pass dropped after 8 textures"), 0);
    EXPECT_EQ(linesFrom("✅ [PRELOADER] 256px complete in 0.25s", 2),
              (std::vector<std::string>{"✅ [PRELOADER] 256px complete in 0.25s",
                                        "   Success: 8, Skipped: 0, Not yet cached: 1, Failed: 0"}));
    // The old folder's last texture is not kept; its high-resolution pass stops at once.
    EXPECT_EQ(preloader->texture(library->a[8], false), nullptr);
    EXPECT_EQ(countLines("⚠️ [PRELOADER] 512px pass dropped after 0 textures"), 1);
}

TEST_F(TexturePreloaderTest, LoadInFlightWhenItsImageIsInvalidatedIsNotStored) {
    const auto urls = firstOfA(10);
    preloader->warmFolder(urls, folderA());
    platform::MainQueue::drain();
    // Image 8 was found missing and waits for its load; its level is then invalidated.
    center.post("ImageRotationChanged", nullptr, {{"imageURL", Value(urls[8])}});
    // More than enough for the one pause that ten images cost in each pass.
    clock.advance(2);

    EXPECT_EQ(preloader->texture(urls[8], false), nullptr);
    // Ten images less the invalidated one. The preloader heard of the change only through its own
    // center and the library's file is untouched, which is why the 512 px pass below can still
    // load image 8.
    EXPECT_EQ(preloader->getCacheSize(false), 9u);
    // The 512 px pass looked after the invalidation and loaded the level as it is now.
    EXPECT_NE(preloader->texture(urls[8], true), nullptr);
    // A load that finishes but may not be stored is reported as not yet cached, not as failed.
    EXPECT_EQ(linesFrom("✅ [PRELOADER] 256px", 2)[1], "   Success: 9, Skipped: 0, Not yet cached: 1, Failed: 0");
    EXPECT_EQ(preloader->preloadedCount256.get(), 9);
}

TEST_F(TexturePreloaderTest, TiersShareOneBudgetAndEvictTheLeastRecentlyUsed) {
    // Room for exactly three of the 16 px squares: 16 * 16 * 4 = 1024 bytes each, 3072 in all.
    auto small = make(3 * 16 * 16 * 4);
    auto square = [](int side) { return TextureRef(CPUTexture::make(side, side, PixelFormat::rgba8)); };
    const TextureRef a = square(16), b = square(16), c = square(16), d = square(16);
    small->setTexture(a, "/x/a.jpg", false);
    // The textures alternate between the tiers, so the eviction below shows one order of use
    // across both: storing d at high resolution removes b, the oldest of all.
    small->setTexture(b, "/x/b.jpg", true);
    small->setTexture(c, "/x/c.jpg", false);
    // This read is a step of the test, not only a check. Without it a would be the least recently
    // used and would go in place of b.
    EXPECT_EQ(small->texture("/x/a.jpg", false), a);  // a is now used more recently than b
    small->setTexture(d, "/x/d.jpg", true);
    EXPECT_FALSE(small->isCached("/x/b.jpg", true));
    EXPECT_TRUE(small->isCached("/x/a.jpg", false));
    EXPECT_TRUE(small->isCached("/x/c.jpg", false));
    EXPECT_TRUE(small->isCached("/x/d.jpg", true));

    // Replacing a held texture frees the old one's bytes: nothing else goes.
    const TextureRef a2 = square(16);
    // The budget is full at this point. Only if the 1024 bytes of the old texture are given back
    // first does the new one fit without an eviction.
    small->setTexture(a2, "/x/a.jpg", false);
    EXPECT_EQ(small->texture("/x/a.jpg", false), a2);
    EXPECT_EQ(small->getCacheSize(false) + small->getCacheSize(true), 3u);

    // A texture larger than the whole budget is refused and evicts nothing.
    small->setTexture(square(32), "/x/e.jpg", true);
    EXPECT_FALSE(small->isCached("/x/e.jpg", true));
    EXPECT_EQ(small->getCacheSize(false) + small->getCacheSize(true), 3u);
}

TEST_F(TexturePreloaderTest, AWarmUpLargerThanTheBudgetKeepsTheFolderStartAndEvictsNothing) {
    const auto urls = firstOfA(10);
    const auto low = preloader->loadTextureForImage(urls[0], false);
    const auto high = preloader->loadTextureForImage(urls[0], true);
    ASSERT_NE(low, nullptr);
    ASSERT_NE(high, nullptr);
    const std::int64_t lowBytes = std::int64_t(low->rowBytes()) * low->height();
    const std::int64_t highBytes = std::int64_t(high->rowBytes()) * high->height();
    // The budget below relies on this ratio. With a small texture as 1 unit and a large one as 4,
    // five images take 25 units; a fifth of that is 5 units, or five small textures, and the other
    // 20 hold five large ones.
    ASSERT_EQ(highBytes, 4 * lowBytes);
    // Room for five images at both sizes: a fifth of it for the 256 px ones.
    auto small = make(5 * (lowBytes + highBytes));
    small->warmFolder(urls, folderA());
    platform::MainQueue::drain();
    // A pass that stops at the budget still reports its completion. The five images it did not
    // reach appear in no column of the summary.
    EXPECT_EQ(linesFrom("⚠️ [PRELOADER] 256px", 4),
              (std::vector<std::string>{"⚠️ [PRELOADER] 256px pass stopped at the RAM budget after 5 textures",
                                        "✅ [PRELOADER] 256px complete in 0.00s",
                                        "   Success: 5, Skipped: 0, Not yet cached: 0, Failed: 0",
                                        "   256px cache: 5 textures in RAM"}));
    EXPECT_EQ(linesFrom("⚠️ [PRELOADER] 512px", 1),
              (std::vector<std::string>{"⚠️ [PRELOADER] 512px pass stopped at the RAM budget after 5 textures"}));
    for (std::size_t i = 0; i < urls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(small->isCached(urls[i], false), i < 5);
        EXPECT_EQ(small->isCached(urls[i], true), i < 5);
    }
    EXPECT_EQ(small->preloadedCount256.get(), 5);
    EXPECT_EQ(small->preloadedCount512.get(), 5);

    // The viewer shows the first image; another image's levels change, and the folder is
    // warmed again: the changed image comes back, and nothing the tiers held gives way.
    const TextureRef shown = small->texture(urls[0], true);
    ASSERT_NE(shown, nullptr);
    // Frees one place in each tier. The new warm-up fills it with image 3, and must not use it for
    // image 5 or push out others to go further into the folder.
    small->invalidate(urls[3]);
    small->warmFolder(urls, folderA());
    platform::MainQueue::drain();
    for (std::size_t i = 0; i < urls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(small->isCached(urls[i], false), i < 5);
        EXPECT_EQ(small->isCached(urls[i], true), i < 5);
    }
    EXPECT_EQ(small->texture(urls[0], true), shown);
}

// What the tiers hold follows the screen, not the folder: a warm-up stops at the grid's cells
// on screen, and a texture the viewer stores beyond them pushes out the tier's least recently
// used one; a screen that shows fewer cells lets the surplus go at once.
TEST_F(TexturePreloaderTest, EachTierHoldsTheCellsOnScreen) {
    const auto urls = firstOfA(10);
    constexpr std::size_t onScreen = 3;
    // The 1 GiB budget is nowhere near reached here, so the number of cells is the only limit at
    // work.
    preloader->setScreenCells(onScreen);
    preloader->warmFolder(urls, folderA());
    platform::MainQueue::drain();
    EXPECT_EQ(linesFrom("⚠️ [PRELOADER] 256px", 1),
              (std::vector<std::string>{"⚠️ [PRELOADER] 256px pass stopped at a screen's worth after 3 textures"}));
    for (std::size_t i = 0; i < urls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(preloader->isCached(urls[i], false), i < onScreen);
        EXPECT_EQ(preloader->isCached(urls[i], true), i < onScreen);
    }

    // Reading the texture marks it as used. That leaves image 1 as the oldest in the 512 px tier,
    // and storing image 5 pushes it out.
    const TextureRef first = preloader->texture(urls[0], true);  // the viewer shows the first
    preloader->setTexture(preloader->loadTextureForImage(urls[5], true), urls[5], true);
    EXPECT_EQ(preloader->getCacheSize(true), onScreen);
    EXPECT_TRUE(preloader->isCached(urls[5], true));
    EXPECT_TRUE(preloader->isCached(urls[0], true));
    EXPECT_FALSE(preloader->isCached(urls[1], true));
    // The cell limit applies to each tier on its own, so storing a 512 px texture leaves the 256
    // px tier as it was.
    EXPECT_EQ(preloader->getCacheSize(false), onScreen);

    preloader->setScreenCells(0);  // no limit but the budget
    // Three large textures are held, used in the order 2, 0, 5. A limit of 2 removes image 2 at
    // once, without waiting for the next store.
    preloader->setScreenCells(onScreen - 1);
    EXPECT_EQ(preloader->getCacheSize(true), onScreen - 1);
    EXPECT_FALSE(preloader->isCached(urls[2], true));
    EXPECT_EQ(preloader->texture(urls[0], true), first);
}

TEST_F(TexturePreloaderTest, ATextureLargerThanTheBudgetFailsWithoutStoppingThePass) {
    const auto urls = firstOfA(3);
    const auto tiny = preloader->loadTextureForImage(urls[0], false);
    ASSERT_NE(tiny, nullptr);
    // Smaller than one 512 px texture.
    auto small = make(3 * std::int64_t(tiny->rowBytes()) * tiny->height());
    small->warmFolder(urls, folderA());
    platform::MainQueue::drain();
    // A texture that can never fit is a failure of that image alone. The pass goes on and counts
    // all three, where a texture that merely finds the budget full would stop it.
    EXPECT_EQ(linesFrom("✅ [PRELOADER] 512px", 3),
              (std::vector<std::string>{"✅ [PRELOADER] 512px complete in 0.00s",
                                        "   Success: 0, Skipped: 0, Not yet cached: 0, Failed: 3",
                                        "   512px cache: 0 textures in RAM"}));
    EXPECT_EQ(small->preloadedCount512.get(), 0);
}

TEST(TexturePreloaderBudget, UserDefaultOrDefault) {
    test::TempDir dir;
    platform::UserDefaults defaults("com.plumbrook.budget-test", dir.path());
    const std::int64_t fallback = defaultTexturePreloaderBudget();
    // A quarter of the physical memory, as page count times page size. It is the smaller value
    // only on machines with less than 256 MB; otherwise the default is 64 MB.
    const std::int64_t quarter = std::int64_t(::sysconf(_SC_PHYS_PAGES)) * ::sysconf(_SC_PAGESIZE) / 4;
    EXPECT_EQ(fallback, std::min<std::int64_t>(std::int64_t(64) << 20, quarter));

    struct Case {
        Value stored;
        std::int64_t expected;
        bool logs;
    };
    // A usable value is a number that is still positive once its fraction is cut off: 5000.7
    // becomes 5000, while 0.5 becomes 0 and is refused. Text is not parsed, not even "4096", and
    // true is not taken for 1. An empty value falls back without a log line, a refused one with
    // exactly one.
    const std::vector<Case> cases = {
        {Value(), fallback, false},          {Value(5000), 5000, false},     {Value(5000.7), 5000, false},
        {Value(0), fallback, true},          {Value(-1), fallback, true},    {Value(0.5), fallback, true},
        {Value("lots"), fallback, true},     {Value("4096"), fallback, true}, {Value(true), fallback, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::toJSON(c.stored, {.pretty = false}));
        defaults.set(kTexturePreloaderBudgetKey, c.stored);
        std::vector<std::string> logged;
        EXPECT_EQ(texturePreloaderBudget(defaults, [&](std::string line) { logged.push_back(std::move(line)); }),
                  c.expected);
        // Must stop the test on a mismatch, because the next check reads the first entry.
        ASSERT_EQ(logged.size(), c.logs ? 1u : 0u);
        if (c.logs) {
            EXPECT_NE(logged[0].find("VTTexturePreloaderBudgetBytes"), std::string::npos);
        }
    }
}

TEST(LevelTexture, PremultipliedSRGB) {
    // Straight alpha in, premultiplied out.
    auto buffer = platform::PictureBuffer::allocate(2, 1, platform::PixelFormat::rgba8());
    ASSERT_TRUE(buffer.ok());
    // Two pixels. In the first, each colour is scaled by 128/255: 200 becomes 100, 100 becomes 50
    // and 50 becomes 25. In the second, alpha 0 wipes out the colours altogether.
    const std::uint8_t samples[8] = {200, 100, 50, 128, 10, 20, 30, 0};
    std::copy(samples, samples + 8, buffer->data());
    // Freezing consumes the buffer, so it must not be used after this line.
    const auto alpha = makeLevelTexture(std::move(*buffer).freeze(platform::ColorSpace::sRGB()));
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(std::vector<std::uint8_t>(alpha->data(), alpha->data() + 8),
              (std::vector<std::uint8_t>{100, 50, 25, 128, 0, 0, 0, 0}));

    // Display P3 comes out as sRGB.
    const auto p3 = makeLevelTexture(test::makeSolidPicture(3, 2, 0, 255, 0)
                                         .withColorSpace(platform::ColorSpace::displayP3()));
    ASSERT_NE(p3, nullptr);
    EXPECT_EQ(p3->width(), 3);
    EXPECT_EQ(p3->height(), 2);
    EXPECT_LT(p3->data()[0], 10);   // P3 green is beyond sRGB: clipped to pure green
    EXPECT_GT(p3->data()[1], 245);
    EXPECT_EQ(p3->data()[3], 255);

    // An empty picture gives no texture, so callers have to check for null.
    EXPECT_EQ(makeLevelTexture(platform::Picture()), nullptr);
}

}  // namespace
}  // namespace vt
