// SPDX-License-Identifier: GPL-3.0-or-later
#include "TiledTestSupport.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Image/ImageDestination.h"
#include "Viewer/Tiled/TileLoader.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>

namespace vt {
namespace {

using platform::MainQueue;

// A loader whose "file" is a picture in memory; counts the decodes.
struct LoaderRig {
    explicit LoaderRig(platform::Picture picture, std::int64_t budget = TileLoader::kMaxCacheMemory) {
        TileLoader::Options options;
        options.maxCacheMemory = budget;
        // The lambda keeps the rig's address, so the rig must stay where it was built for as long
        // as the loader can decode.
        options.decode = [this, picture](const std::filesystem::path&) -> Result<platform::Picture> {
            // Atomic, because decoding runs on the loader's own queue while the tests read the
            // count.
            ++decodes;
            if (onDecode) onDecode();
            return picture;
        };
        loader = TileLoader::create(device, std::move(options));
    }
    // Makes the asynchronous load look synchronous. The completion writes to a local variable, so
    // it has to run during the drain, before this returns.
    Result<TextureRef> load(const ImageDocument& document, const TileKey& key) {
        std::optional<Result<TextureRef>> delivered;
        loader->loadTile(document, key, [&](Result<TextureRef> result) { delivered = std::move(result); });
        MainQueue::drain();
        EXPECT_TRUE(delivered.has_value());
        // A load that never completes becomes an ordinary error, so the caller's checks fail
        // without reading an empty optional.
        return delivered.value_or(Error{0, "not delivered"});
    }
    std::shared_ptr<test::CountingDevice> device = std::make_shared<test::CountingDevice>();
    std::shared_ptr<TileLoader> loader;
    std::atomic<int> decodes{0};
    std::function<void()> onDecode;
};

std::array<std::uint8_t, 4> pixel(const CPUTexture& texture, int x, int y) {
    // Rows are stepped by rowBytes, which need not equal width times 4.
    const std::uint8_t* p = texture.data() + std::size_t(y) * texture.rowBytes() + std::size_t(x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

using RGBA = std::array<std::uint8_t, 4>;

void expectPlaceholder(const Result<TextureRef>& result) {
    ASSERT_TRUE(result.ok());
    const CPUTexture& texture = **result;
    ASSERT_EQ(texture.width(), 256);
    ASSERT_EQ(texture.height(), 256);
    EXPECT_EQ(pixel(texture, 0, 0), (RGBA{0, 0, 128, 255}));
    // Even the last pixel stays below full strength: 255 / 256 x 255 is 254.004, cut to 254.
    EXPECT_EQ(pixel(texture, 255, 255), (RGBA{254, 254, 128, 255}));
    EXPECT_EQ(pixel(texture, 128, 64), (RGBA{127, 63, 128, 255}));  // 128 / 256 × 255, truncated
}

TEST(TileLoader, PlaceholderIsAGradientOrAnErrorWhenNoTextureCanBeMade) {
    LoaderRig rig(test::positionPicture(16, 16));
    expectPlaceholder(rig.loader->makePlaceholderTexture(256, 256));

    // From here on the device refuses to make textures, which leaves the placeholder nothing to
    // fall back on.
    rig.device->failing = true;
    auto failed = rig.loader->makePlaceholderTexture(256, 256);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().code, -1);
    EXPECT_EQ(failed.error().message, "Failed to create texture");
}

TEST(TileLoader, TilesAreCutFromTheScaledLevelAndShortAtItsEdge) {
    LoaderRig rig(test::positionPicture(1000, 600));
    const ImageDocument document = test::documentWithLevels(test::halvingLevels(1000, 600, 2));

    // The key reads document, level, column, row, so this tile starts at source pixel (256, 256).
    auto inner = rig.load(document, {document.id, 0, 1, 1});
    ASSERT_TRUE(inner.ok());
    EXPECT_EQ((*inner)->width(), 256);
    EXPECT_EQ(pixel(**inner, 0, 0), (RGBA{0, 0, 0, 255}));     // source (256, 256)
    EXPECT_EQ(pixel(**inner, 10, 3), (RGBA{10, 3, 0, 255}));   // source (266, 259)

    auto last = rig.load(document, {document.id, 0, 3, 2});
    ASSERT_TRUE(last.ok());
    // Column 3 starts at 768 and row 2 at 512, which leaves 1000 - 768 = 232 by 600 - 512 = 88
    // pixels.
    EXPECT_EQ((*last)->width(), 232);
    EXPECT_EQ((*last)->height(), 88);
    EXPECT_EQ(pixel(**last, 231, 87), (RGBA{999 % 256, 599 % 256, 0, 255}));

    // Beyond the image, a level the document lacks: the placeholder.
    expectPlaceholder(rig.load(document, {document.id, 0, 4, 0}));
    expectPlaceholder(rig.load(document, {document.id, 5, 0, 0}));
    // Both tiles of level 0 came from one decode.
    EXPECT_EQ(rig.decodes, 1);

    // Level 1 is made 500 wide.
    auto scaled = rig.load(document, {document.id, 1, 1, 0});
    ASSERT_TRUE(scaled.ok());
    // Column 1 covers 256 to 499. Row 0 is full height, since the level is 300 high.
    EXPECT_EQ((*scaled)->width(), 500 - 256);
    EXPECT_EQ((*scaled)->height(), 256);
}

TEST(TileLoader, AnUnreadableFileGivesThePlaceholderAndOnlyAFailedPlaceholderAnError) {
    auto device = std::make_shared<test::CountingDevice>();
    // No decode function is given, so the loader goes to the file system, where this file does not
    // exist.
    auto loader = TileLoader::create(device);
    test::TempDir dir;
    const ImageDocument document = test::documentWithLevels(test::halvingLevels(300, 200, 1), dir / "missing.png");
    std::optional<Result<TextureRef>> delivered;
    loader->loadTile(document, {document.id, 0, 0, 0}, [&](Result<TextureRef> result) { delivered = std::move(result); });
    MainQueue::drain();
    ASSERT_TRUE(delivered);
    expectPlaceholder(*delivered);

    // With the placeholder failing as well, the error finally reaches the completion.
    device->failing = true;
    delivered.reset();
    loader->loadTile(document, {document.id, 0, 0, 0}, [&](Result<TextureRef> result) { delivered = std::move(result); });
    MainQueue::drain();
    ASSERT_TRUE(delivered);
    EXPECT_FALSE(delivered->ok());

    // Without a device there is no loader at all, so callers have to check for null.
    EXPECT_EQ(TileLoader::create(nullptr), nullptr);
}

TEST(TileLoader, ReadsARealFileAndSkipsWorkOnceTheLoaderIsGone) {
    test::TempDir dir;
    const auto url = dir / "picture.png";
    ASSERT_TRUE(platform::ImageDestination::write(test::positionPicture(300, 200), url, platform::ImageFormat::png).ok());
    auto loader = TileLoader::create(TextureDevice::systemDefault());
    const ImageDocument document = test::documentWithLevels(test::halvingLevels(300, 200, 1), url);
    // Called directly, this returns the level itself without a completion or a drain.
    TextureRef level = loader->scaledLevelImage(document, 0);
    ASSERT_NE(level, nullptr);
    EXPECT_EQ(level->width(), 300);
    EXPECT_EQ(pixel(*level, 299, 199), (RGBA{299 % 256, 199, 0, 255}));

    // Hold the decode queue so that the load is still waiting when the loader goes.
    std::promise<void> open;
    // A shared future can be copied along with the lambda; the one from the promise could only be
    // moved.
    loader->decodeQueue()->async([gate = open.get_future().share()] { gate.wait(); });
    bool called = false;
    loader->loadTile(document, {document.id, 0, 0, 0}, [&](Result<TextureRef>) { called = true; });
    // Drops the only strong reference while the load still waits behind the gate. Queued work must
    // not keep the loader alive, and it finds the loader gone once the gate opens.
    loader.reset();
    open.set_value();
    MainQueue::drain();
    // The completion is dropped, not called with an error.
    EXPECT_FALSE(called);
}

TEST(TileLoader, ScaledLevelBudget) {
    // Level 0 of 100 x 100 costs 40,000 bytes, level 1 10,000.
    const auto picture = test::positionPicture(100, 100);
    // Level 1 is 50 x 50, and at four bytes a pixel that makes the 10,000.
    const auto levels = test::halvingLevels(100, 100, 2);

    {   // A level of exactly the remaining budget is stored.
        // 40,000 + 10,000 fills this budget to the byte.
        LoaderRig rig(picture, 50'000);
        const ImageDocument document = test::documentWithLevels(levels);
        ASSERT_NE(rig.loader->scaledLevelImage(document, 0), nullptr);
        ASSERT_NE(rig.loader->scaledLevelImage(document, 1), nullptr);
        EXPECT_EQ(rig.loader->cacheMemoryUsage(), 50'000);
        EXPECT_TRUE(rig.loader->holdsScaledLevel(document.id, 1));
    }
    {   // A level larger than the whole budget empties the cache, its own document included,
        // and is returned without being stored.
        LoaderRig rig(picture, 39'999);
        // Both documents have the same levels but their own ids, so their scaled levels are held
        // and counted separately.
        const ImageDocument other = test::documentWithLevels(levels);
        const ImageDocument document = test::documentWithLevels(levels);
        ASSERT_NE(rig.loader->scaledLevelImage(other, 1), nullptr);
        ASSERT_NE(rig.loader->scaledLevelImage(document, 1), nullptr);
        // One level 1 of 10,000 bytes for each document.
        ASSERT_EQ(rig.loader->cacheMemoryUsage(), 20'000);
        TextureRef big = rig.loader->scaledLevelImage(document, 0);
        ASSERT_NE(big, nullptr);
        EXPECT_EQ(big->width(), 100);
        // Level 0 is one byte over the budget, so making room removes everything and still does
        // not suffice.
        EXPECT_EQ(rig.loader->cacheMemoryUsage(), 0);
        EXPECT_FALSE(rig.loader->holdsScaledLevel(document.id, 0));
        EXPECT_FALSE(rig.loader->holdsScaledLevel(document.id, 1));
        EXPECT_FALSE(rig.loader->holdsScaledLevel(other.id, 1));

        // Its tiles still come from that one decode, not one decode per tile.
        const int before = rig.decodes;
        // The oversized level is kept for its tiles outside the counted cache, so these loads need
        // no further decode.
        for (int x = 0; x < 3; ++x) (void)rig.load(document, {document.id, 0, 0, 0});
        EXPECT_EQ(rig.decodes, before);
        // Until the file changes.
        rig.loader->clearCache(document.id);
        (void)rig.load(document, {document.id, 0, 0, 0});
        // Clearing the document drops that kept level too, and the next tile has to decode again.
        EXPECT_EQ(rig.decodes, before + 1);
    }
}

TEST(TileLoader, ClearingForgetsOneDocumentOrAll) {
    LoaderRig rig(test::positionPicture(100, 100));
    const ImageDocument a = test::documentWithLevels(test::halvingLevels(100, 100, 2));
    const ImageDocument b = test::documentWithLevels(test::halvingLevels(100, 100, 2));
    (void)rig.loader->scaledLevelImage(a, 0);
    (void)rig.loader->scaledLevelImage(a, 1);
    (void)rig.loader->scaledLevelImage(b, 1);
    // 40,000 + 10,000 for the first document and 10,000 for the second.
    ASSERT_EQ(rig.loader->cacheMemoryUsage(), 60'000);

    // An id the loader does not know removes nothing.
    rig.loader->clearCache(UUID::random());
    EXPECT_EQ(rig.loader->cacheMemoryUsage(), 60'000);
    rig.loader->clearCache(a.id);
    // Both levels of the first document go, and their 50,000 bytes are given back.
    EXPECT_EQ(rig.loader->cacheMemoryUsage(), 10'000);
    EXPECT_FALSE(rig.loader->holdsScaledLevel(a.id, 0));
    EXPECT_TRUE(rig.loader->holdsScaledLevel(b.id, 1));
    rig.loader->clearCache();
    EXPECT_EQ(rig.loader->cacheMemoryUsage(), 0);
    EXPECT_FALSE(rig.loader->holdsScaledLevel(b.id, 1));
}

TEST(TileLoader, PregenerationScalesLevelsSmallestNumberFirst) {
    LoaderRig rig(test::positionPicture(400, 400));
    // Listed out of order, so following the list would be told apart from following the numbers.
    const ImageDocument document = test::documentWithLevels({{2, 100, 100, true}, {0, 400, 400, false}, {1, 200, 200, true}});
    std::vector<std::vector<bool>> heldAtEachDecode;
    // Runs inside each decode, before that level is stored, and so records which levels were
    // finished earlier. It calls back into the loader, so a decode must not run under a lock that
    // holdsScaledLevel also takes.
    rig.onDecode = [&] {
        std::vector<bool> held;
        for (int level = 0; level < 3; ++level) held.push_back(rig.loader->holdsScaledLevel(document.id, level));
        heldAtEachDecode.push_back(held);
    };
    rig.loader->pregeneratePyramid(document);
    MainQueue::drain();
    // One row for each decode: nothing held, then level 0, then levels 0 and 1.
    EXPECT_EQ(heldAtEachDecode, (std::vector<std::vector<bool>>{{false, false, false}, {true, false, false}, {true, true, false}}));
    // The last level is stored after the final snapshot, so it is checked separately.
    EXPECT_TRUE(rig.loader->holdsScaledLevel(document.id, 2));
}

}  // namespace
}  // namespace vt
