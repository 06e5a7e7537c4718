// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Staging/AssetRenderPipeline.h"

#include "Cache/MultiResolutionCache.h"
#include "Sync/Store/SyncStore.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

namespace vt {
namespace {

namespace fs = std::filesystem;
using Part = AssetRenderPipeline::Part;
using Staged = AssetRenderPipeline::Staged;

// Checks how the pipeline stages thumbnails, proxies and sidecars for upload, using a real cache
// and store in a temporary folder. The cache's level generator is replaced by a fake that notes
// the level, waits at a gate and writes a small text file, so no image is decoded for a thumbnail.
// submit() gives a future for the pipeline's answer, while renders() tells which levels were made.
// Renders run off the test thread: shared state has its locks, and syncing on the render queue
// lets a test wait for the work queued so far.
UUID uuid(int n) {
    char text[40];
    // The number fills the last group: uuid(7) ends in 000000000007. The text has 36 characters,
    // which fits the buffer with its end mark.
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return *UUID::parse(text);
}

std::set<std::string> filesIn(const fs::path& folder) {
    std::set<std::string> names;
    // A folder that does not exist gives an empty set instead of an exception, so tests that care
    // about the difference ask fs::exists() as well.
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) names.insert(entry.path().filename().string());
    return names;
}

// Holds the cache's fake render until the test lets it go: synchronisation, not a delay.
struct RenderGate {
    std::mutex lock;
    std::condition_variable changed;
    // Open at first, so renders pass straight through unless a test closes the gate. Both flags
    // are guarded by lock.
    bool closed = false;
    // Stays true after the first render. A test that closes the gate a second time must reset it,
    // or waitUntilEntered() returns at once.
    bool entered = false;

    void enter() {
        std::unique_lock guard(lock);
        entered = true;
        // Wakes waitUntilEntered() before this thread blocks. The wait releases the lock, which
        // lets open() take it.
        changed.notify_all();
        changed.wait(guard, [&] { return !closed; });
    }
    void waitUntilEntered() {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return entered; });
    }
    void open() {
        std::lock_guard guard(lock);
        closed = false;
        // One condition variable serves both kinds of waiter, so all are woken and check their own
        // flag.
        changed.notify_all();
    }
};

class AssetRenderPipelineTest : public ::testing::Test {
protected:
    test::TempDir dir;
    // The pipeline holds plain pointers to the cache and the store. Both are declared before it
    // and so are destroyed after it.
    std::unique_ptr<MultiResolutionCache> cache = std::make_unique<MultiResolutionCache>(dir / "cache");
    std::shared_ptr<SyncStore> store = std::make_shared<SyncStore>(dir / "sync");
    std::shared_ptr<AssetRenderPipeline> pipeline;
    RenderGate gate;
    std::mutex renderLock;
    std::vector<Resolution> rendered;
    // Read by the fake render without a lock, so set it before the work is submitted.
    bool renderFails = false;

    void SetUp() override {
        MultiResolutionCache* target = cache.get();
        // Each level is noted before the gate, so a held render already counts in renders().
        // Failure is decided after the gate and writes nothing; success writes the level with its
        // record and returns its path.
        cache->levelGenerator = [this, target](const fs::path& image, Resolution level, const XMPTransformState& state)
            -> Result<MultiResolutionCache::GeneratedLevel, GenerationError> {
            {
                std::lock_guard guard(renderLock);
                rendered.push_back(level);
            }
            gate.enter();
            if (renderFails) return GenerationError::cache(CacheError::failedToResizeImage);
            makeValid(image, {level}, state, *target);
            return MultiResolutionCache::GeneratedLevel{target->levelURL(image, level, state), false};
        };
        AssetRenderPipeline::Services services;
        services.cache = cache.get();
        services.store = store.get();
        services.syncDirectory = dir / "sync";
        pipeline = AssetRenderPipeline::create(services);
    }
    void TearDown() override {
        // A render still held would never finish, so the gate opens first. The empty block then
        // waits for what was queued on the render queue before it.
        gate.open();
        pipeline->renderQueue()->sync([] {});
    }

    fs::path photo(const std::string& name) {
        const fs::path file = dir / "Shoot" / name;
        test::writeFile(file, "image bytes of " + name);
        // Dated a day back, so the photo does not look as if it had just been written.
        fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(24));
        return file;
    }
    // Makes levels the cache accepts: for that it needs the level files and a metadata record with
    // the source's stamp. The text "heic" plus the pixel size lets a test recognise a copied
    // level. The fake render uses this as well as the tests.
    static void makeValid(const fs::path& file, const std::vector<Resolution>& levels, const XMPTransformState& state,
                          MultiResolutionCache& target) {
        const auto stamp = target.stampSource(file);
        fs::create_directories(target.imageFolder(file));
        for (Resolution level : levels)
            test::writeFile(target.levelURL(file, level, state), "heic " + std::to_string(pixelSize(level)));
        ASSERT_TRUE(target.writeVariantMetadata(file, state, levels, stamp));
    }
    void makeValid(const fs::path& file, const std::vector<Resolution>& levels) {
        makeValid(file, levels, {}, *cache);
    }
    std::future<Staged> submit(const UUID& id, const fs::path& source, bool thumbs = true, bool proxy = false) {
        // Shared because the callback outlives this call and may be copied. A promise takes one
        // value only, so a second answer would throw.
        auto promise = std::make_shared<std::promise<Staged>>();
        auto future = promise->get_future();
        pipeline->submit(id, source, thumbs, proxy, [promise](Staged staged) { promise->set_value(std::move(staged)); });
        return future;
    }
    std::vector<Resolution> renders() {
        // Returns a copy made under the lock, as a render may be adding a level on another thread.
        std::lock_guard guard(renderLock);
        return rendered;
    }
};

TEST_F(AssetRenderPipelineTest, FourValidLevelsAreCopiedWithoutAskingTheCache) {
    const fs::path image = photo("a.jpg");
    makeValid(image, {Resolution::tiny, Resolution::small, Resolution::medium, Resolution::large});
    // One bit for each level: tiny 1, small 2, medium 4, large 8, together 15.
    EXPECT_EQ(pipeline->cachedTierMask(image), 15);

    const Staged staged = submit(uuid(1), image).get();
    const fs::path folder = dir / "sync" / "staging" / uuid(1).string();
    // The 512 level has the plain name thumb.heic and the others carry their size. The same file
    // is also listed as tier 512 below.
    EXPECT_EQ(filesIn(folder), (std::set<std::string>{"thumb-256.heic", "thumb.heic", "thumb-1024.heic", "thumb-2048.heic"}));
    ASSERT_TRUE(staged.thumb);
    EXPECT_EQ(*staged.thumb, folder / "thumb.heic");
    EXPECT_EQ(staged.thumbTiers.size(), 4u);
    EXPECT_EQ(staged.thumbTiers.at(512), *staged.thumb);
    // The text makeValid() wrote, which shows that the level was copied from the cache.
    EXPECT_EQ(test::readFile(folder / "thumb-1024.heic"), "heic 1024");
    EXPECT_FALSE(staged.emptyReason);
    EXPECT_TRUE(renders().empty());
    EXPECT_EQ(pipeline->slot(uuid(1)), AssetRenderPipeline::allThumbnailParts());
}

// Asked for some tiers only, the answer is the whole mask's answer for them: a level of the
// photo's develop state (its file named with the state's suffix) counts, one of an earlier
// state or one whose record is gone does not.
TEST_F(AssetRenderPipelineTest, TheTiersAskedForAnswerAsInTheWholeMask) {
    const fs::path image = photo("c.jpg");
    makeValid(image, {Resolution::medium});
    XMPTransformState edited;
    edited.exposure = 1.5f;
    makeValid(image, {Resolution::large}, edited, *cache);
    test::writeFile(cache->levelURL(image, Resolution::tiny, {}), "heic without its record");
    // Makes the edited state the photo's current one. The medium level belongs to the earlier
    // state and tiny has no record, so large with its bit 8 is what remains.
    cache->xmpTransformProvider = [edited](const fs::path&) { return std::optional<XMPTransformState>(edited); };
    const std::int64_t whole = pipeline->cachedTierMask(image);
    EXPECT_EQ(whole, 8);
    // For example wanted 12 (medium and large) gives 8, and wanted 7 gives 0.
    for (std::int64_t wanted = 0; wanted <= 15; ++wanted)
        EXPECT_EQ(pipeline->cachedTierMask(image, wanted), whole & wanted) << "wanted " << wanted;
}

TEST_F(AssetRenderPipelineTest, OnlyTheMissing512LevelIsRequested) {
    const fs::path image = photo("b.jpg");
    makeValid(image, {Resolution::medium});
    EXPECT_EQ(pipeline->cachedTierMask(image), 4);

    const Staged staged = submit(uuid(2), image).get();
    // Tiny and large are missing too but are not rendered: they are staged when the cache has
    // them, while 512 is made on demand.
    EXPECT_EQ(renders(), std::vector<Resolution>{Resolution::small});
    EXPECT_EQ(filesIn(pipeline->stagingFolder(uuid(2))), (std::set<std::string>{"thumb.heic", "thumb-1024.heic"}));
    EXPECT_TRUE(staged.thumb);
    EXPECT_FALSE(staged.emptyReason);
}

// The photo changes right after its 512 level is made (a sidecar the download wrote) and the
// level goes before the pipeline copies it: the level of the new content is made and staged,
// not left for a recovery a minute later.
TEST_F(AssetRenderPipelineTest, A512LevelGoneBeforeItsCopyIsMadeAgain) {
    const fs::path image = photo("gone.jpg");
    MultiResolutionCache* target = cache.get();
    auto made = std::make_shared<int>(0);
    // Wraps the fixture's generator, so the renders are still noted and the level files still
    // written.
    auto generate = cache->levelGenerator;
    cache->levelGenerator = [made, generate, target](const fs::path& file, Resolution level, const XMPTransformState& state) {
        auto generated = generate(file, level, state);
        // Removes the first level only, after it was made and before the pipeline hears of it. The
        // second one stays and can be copied.
        if (++*made == 1) fs::remove(target->levelURL(file, level, state));
        return generated;
    };
    const Staged staged = submit(uuid(9), image).get();
    EXPECT_EQ(renders(), (std::vector<Resolution>{Resolution::small, Resolution::small}));
    ASSERT_TRUE(staged.thumb);
    EXPECT_EQ(test::readFile(*staged.thumb), "heic 512");
    EXPECT_FALSE(staged.emptyReason);
}

TEST_F(AssetRenderPipelineTest, AFailedGenerationIsReported) {
    const fs::path image = photo("c.jpg");
    // With another level already valid the reason starts with "pyramid:". Without any it starts
    // with "thumbnail:", as the two cases of the next test show.
    makeValid(image, {Resolution::tiny});
    renderFails = true;
    const Staged staged = submit(uuid(3), image).get();
    EXPECT_FALSE(staged.thumb);
    EXPECT_EQ(staged.emptyReason, "pyramid: the cache could not make the 512 px level");
}

TEST_F(AssetRenderPipelineTest, ACacheThatDoesNotAnswerCostsThe512TierAndItsLateAnswerChangesNothing) {
    struct Case {
        bool withTier;
        const char* reason;
    };
    for (const Case& c : {Case{true, "pyramid: the cache did not answer within 180s"},
                          Case{false, "thumbnail: the cache did not answer within 180s"}}) {
        SCOPED_TRACE(c.reason);
        test::ManualClockScope clock;
        clock.clock().setNow(std::chrono::system_clock::now());  // the photo is a day old, not from the future
        const fs::path image = photo(c.withTier ? "slow-tier.jpg" : "slow.jpg");
        if (c.withTier) makeValid(image, {Resolution::medium});
        {
            // Closed again for each case. Without the reset of entered, the second case would not
            // wait for its own render.
            std::lock_guard guard(gate.lock);
            gate.closed = true;
            gate.entered = false;
        }
        // Counts the answers, so that a late one from the cache would be noticed after the
        // time-out has already answered.
        int answers = 0;
        std::promise<Staged> promise;
        const UUID id = uuid(c.withTier ? 4 : 5);
        pipeline->submit(id, image, true, false, [&](Staged staged) {
            ++answers;
            promise.set_value(std::move(staged));
        });
        // The render being held proves that the request reached the cache. Only then does the sync
        // below wait for the block that sets the time-out; moving the clock earlier could miss it.
        gate.waitUntilEntered();
        pipeline->renderQueue()->sync([] {});  // the time-out is armed

        // One second short of the limit of 180, so there must be no answer yet. The next second
        // reaches it.
        clock.clock().advance(platform::Duration(179.0));  // not advanceAndDrain: the render is held on purpose
        pipeline->renderQueue()->sync([] {});
        EXPECT_EQ(answers, 0);
        clock.clock().advance(platform::Duration(1.0));
        const Staged staged = promise.get_future().get();
        EXPECT_EQ(staged.emptyReason, c.reason);
        EXPECT_FALSE(staged.thumb);

        gate.open();
        while (!cache->isWorkQueueIdle()) pipeline->renderQueue()->sync([] {});
        pipeline->renderQueue()->sync([] {});
        EXPECT_EQ(answers, 1);
        EXPECT_FALSE(fs::exists(pipeline->stagingFolder(id) / "thumb.heic"));
        EXPECT_EQ(pipeline->cachedTierMask(image) & 2, 2);  // the cache itself finished the level
    }
}

// A sidecar written by the download (a rating from another computer) invalidates the photo
// while its 512 level waits in the cache's queue: the level of the new content is staged,
// the photo is not left pending for a later retry.
TEST_F(AssetRenderPipelineTest, APhotoChangedWhileItsLevelWaitsIsStagedWithItsNewLevel) {
    // With one place, the held render of the other photo fills the cache and this photo's request
    // has to wait in the queue.
    cache->maxItemsInFlight = 1;
    const fs::path busy = photo("busy.jpg");
    const fs::path image = photo("rated-elsewhere.jpg");
    {
        std::lock_guard guard(gate.lock);
        gate.closed = true;
    }
    cache->requestLevelFile(busy, Resolution::small, Lane::visible, [](const LevelResult&) {});
    gate.waitUntilEntered();

    auto staged = submit(uuid(9), image);
    pipeline->renderQueue()->sync([] {});  // its request waits behind the held render
    cache->invalidateCache(image, false, false);
    // First the cache works through the invalidation, then the pipeline handles what came of it.
    // The gate stays closed until both are done, so the change certainly meets a waiting level.
    cache->processingQueue->sync([] {});
    pipeline->renderQueue()->sync([] {});
    gate.open();

    const Staged result = staged.get();
    // The message is built only when the check fails, which is when there is a reason to read.
    EXPECT_FALSE(result.emptyReason) << *result.emptyReason;
    ASSERT_TRUE(result.thumb);
    EXPECT_TRUE(fs::exists(*result.thumb));
}

TEST_F(AssetRenderPipelineTest, AnUndecodablePhotoStopsAskingForThumbnails) {
    const fs::path image = photo("broken.jpg");
    // Puts the photo in the cache's memory of failures with the weight for files that cannot be
    // decoded, so the pipeline answers without asking for a render.
    cache->recordFailure(image, MultiResolutionCache::kUndecodableWeight, "test");
    VTSyncStoreLite::AssetRow row;
    row.assetID = uuid(6);
    row.folderID = uuid(100);
    row.relativePath = "broken.jpg";
    row.pendingMask = VTSyncStoreLite::Pending::record | VTSyncStoreLite::Pending::thumb;
    ASSERT_TRUE(store->upsertAsset(row));

    const Staged staged = submit(uuid(6), image).get();
    EXPECT_EQ(staged.emptyReason, "thumbnail: file cannot be decoded (the cache's memory)");
    EXPECT_TRUE(renders().empty());
    const auto stored = store->asset(uuid(6));
    // Two steps: the read must succeed, and a row must have been found.
    ASSERT_TRUE(stored && *stored);
    // The thumb bit is cleared so the photo is not queued for thumbnails again; the record bit
    // stays, and its metadata can still go up.
    EXPECT_EQ((*stored)->pendingMask, VTSyncStoreLite::Pending::record);
}

TEST_F(AssetRenderPipelineTest, ThumbnailAndProxyReasonsAreJoined) {
    const fs::path image = dir / "Shoot" / "garbage.png";
    // Plain text under an image name. The proxy is made from the source itself and not by the fake
    // generator, so the image libraries really fail on it.
    test::writeFile(image, "not an image at all");
    fs::last_write_time(image, fs::file_time_type::clock::now() - std::chrono::hours(24));
    // Gives the thumbnail half its "pyramid:" reason. It comes first in the joined text, then " ·
    // " and the proxy's.
    makeValid(image, {Resolution::large});
    renderFails = true;
    const Staged staged = submit(uuid(7), image, true, true).get();
    EXPECT_EQ(staged.emptyReason,
              "pyramid: the cache could not make the 512 px level · proxy: the image libraries cannot read the source");
    EXPECT_FALSE(staged.proxy);
    EXPECT_EQ(staged.proxyLongEdge, 0);
}

TEST_F(AssetRenderPipelineTest, AStagingFolderThatCannotBeMadeEndsTheRun) {
    test::writeFile(dir / "sync" / "staging", "a file where the folder should be");
    const Staged staged = submit(uuid(8), photo("d.jpg")).get();
    ASSERT_TRUE(staged.emptyReason);
    // rfind() with position 0 tests the start of the text only. The rest carries the system's
    // error and is not compared.
    EXPECT_EQ(staged.emptyReason->rfind("staging folder not made (", 0), 0u);
    EXPECT_TRUE(staged.thumbTiers.empty());
}

TEST_F(AssetRenderPipelineTest, TwentySlotsAtMost) {
    for (int n = 0; n < 20; ++n) ASSERT_TRUE(pipeline->reserveSlot(uuid(n)));
    EXPECT_FALSE(pipeline->reserveSlot(uuid(20)));
    // An asset that already holds a slot is let through even when all 20 are taken, and the count
    // stays at 20.
    EXPECT_TRUE(pipeline->reserveSlot(uuid(7)));
    EXPECT_EQ(pipeline->slotCount(), 20u);
    // Discarding an asset frees its slot, which the refused uuid(20) can then take.
    pipeline->discardStaging(uuid(7));
    EXPECT_TRUE(pipeline->reserveSlot(uuid(20)));
}

TEST_F(AssetRenderPipelineTest, RemovingDiscardingAndResettingLeaveExactlyTheRightFolders) {
    const fs::path image = photo("e.jpg");
    makeValid(image, {Resolution::tiny, Resolution::small});
    test::writeFile(dir / "e.xmp", "<x/>");

    // Parts that were never staged: the slot and the folder stay while others remain.
    submit(uuid(1), image).get();
    ASSERT_TRUE(pipeline->stageSidecar(dir / "e.xmp", uuid(1)));
    pipeline->removeStaged({Part::proxy(), Part::thumbTier(2048)}, uuid(1));
    EXPECT_EQ(filesIn(pipeline->stagingFolder(uuid(1))),
              (std::set<std::string>{"thumb-256.heic", "thumb.heic", "xmp.xmp"}));
    // The sidecar is still staged, so it keeps both the slot and the folder. They go with the last
    // part.
    pipeline->removeStaged(AssetRenderPipeline::allThumbnailParts(), uuid(1));
    EXPECT_EQ(filesIn(pipeline->stagingFolder(uuid(1))), std::set<std::string>{"xmp.xmp"});
    EXPECT_EQ(pipeline->slot(uuid(1)), std::set<Part>{Part::xmp()});
    pipeline->removeStaged({Part::xmp()}, uuid(1));
    EXPECT_FALSE(fs::exists(pipeline->stagingFolder(uuid(1))));
    EXPECT_FALSE(pipeline->slot(uuid(1)));

    // A reserved slot with nothing staged is freed by any removal.
    ASSERT_TRUE(pipeline->reserveSlot(uuid(2)));
    fs::create_directories(pipeline->stagingFolder(uuid(2)));
    pipeline->removeStaged({Part::proxy()}, uuid(2));
    EXPECT_FALSE(pipeline->slot(uuid(2)));
    EXPECT_FALSE(fs::exists(pipeline->stagingFolder(uuid(2))));

    // An asset without a slot keeps its folder.
    fs::create_directories(pipeline->stagingFolder(uuid(3)));
    pipeline->removeStaged({Part::proxy()}, uuid(3));
    EXPECT_TRUE(fs::exists(pipeline->stagingFolder(uuid(3))));

    submit(uuid(4), image).get();
    submit(uuid(5), image).get();
    pipeline->discardStaging(uuid(4));
    EXPECT_FALSE(fs::exists(pipeline->stagingFolder(uuid(4))));
    EXPECT_FALSE(pipeline->slot(uuid(4)));
    EXPECT_TRUE(fs::exists(pipeline->stagingFolder(uuid(5))));

    pipeline->resetStaging();
    EXPECT_FALSE(fs::exists(pipeline->stagingRoot()));
    EXPECT_EQ(pipeline->slotCount(), 0u);
    // The reset removes the staging folder but not its parent, where the store lives.
    EXPECT_TRUE(fs::exists(dir / "sync"));
}

TEST_F(AssetRenderPipelineTest, NothingRunsOnceThePipelineIsGone) {
    std::weak_ptr<AssetRenderPipeline> weak = pipeline;
    auto queue = pipeline->renderQueue();
    auto keep = pipeline;
    pipeline.reset();
    // The last strong reference goes here, so the weak one can no longer be locked.
    keep.reset();
    bool called = false;
    // Called directly on this thread, so the flag can be checked right after it returns.
    AssetRenderPipeline::stageAndDeliver(weak, uuid(1), photo("f.jpg"), true, false, [&](Staged) { called = true; });
    EXPECT_FALSE(called);
    pipeline = AssetRenderPipeline::create({});  // for TearDown
}

}  // namespace
}  // namespace vt
