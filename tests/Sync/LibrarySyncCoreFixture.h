// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EngineControllerFixture.h"

#include "Cache/MultiResolutionCache.h"
#include "Sync/Core/LibrarySyncCore.h"
#include "Sync/Scan/LibraryScanner.h"
#include "Sync/Staging/AssetRenderPipeline.h"

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

namespace vt::test {

// A library sync core over the real engine controller on the embedded back end, a real
// scanner and render pipeline in the test's folder, and a log it keeps.
class LibrarySyncCoreTest : public EngineControllerTest {
protected:
    using AssetRow = VTSyncStoreLite::AssetRow;
    using FolderRow = VTSyncStoreLite::FolderRow;
    using Pending = VTSyncStoreLite::Pending;

    // The order matters: the base class provides the folder and the store, the pipeline needs the
    // cache, the scanner asks the pipeline, and makeCore takes them all.
    void SetUp() override {
        EngineControllerTest::SetUp();
        // Resolves symbolic links in the temporary path, so paths built from base name the real
        // location. The folder must exist already, or canonical throws.
        base = std::filesystem::canonical(dir.path());
        cache = std::make_unique<MultiResolutionCache>(base / "cache");
        AssetRenderPipeline::Services pipelineServices;
        pipelineServices.cache = cache.get();
        pipelineServices.store = store.get();
        pipelineServices.syncDirectory = base / "sync";
        pipeline = AssetRenderPipeline::create(pipelineServices);
        LibraryScanner::Services scanServices;
        scanServices.store = store.get();
        // Captures a plain pointer, so the scanner does not keep the pipeline alive. The fixture
        // owns both and destroys the scanner first.
        scanServices.cachedTierMask = [p = pipeline.get()](const std::filesystem::path& image) {
            return p->cachedTierMask(image);
        };
        scanServices.levelChanges = &cache->levelChanges();
        scanner = std::make_shared<LibraryScanner>(scanServices);
        makeCore();
    }
    // Empties the queues before the base class tears down and again afterwards, for tasks that
    // arrive in between. The core may be null here, since a test can release it.
    void TearDown() override {
        pipeline->renderQueue()->sync([] {});
        if (core) core->work()->sync([] {});
        EngineControllerTest::TearDown();
        if (core) core->work()->sync([] {});
        store->queue()->sync([] {});
    }

    // Builds a core over the store, scanner, pipeline and controller that already exist. The
    // callbacks capture this, so the fixture has to outlive their use.
    void makeCore() {
        LibrarySyncContext context;
        context.store = store;
        context.scanner = scanner;
        context.pipeline = pipeline;
        context.controller = controller;
        // Reads the flag on each call, so a test can switch sync or pausing in the middle of a run
        // without a new core.
        context.isSyncEnabled = [this] { return enabled.load(); };
        context.isPaused = [this] { return paused.load(); };
        // The callbacks can run on the core's queues while the test thread reads, hence the lock
        // here and in lines() and reports().
        context.log = [this](std::string line) {
            std::lock_guard guard(mutex);
            logLines.push_back(std::move(line));
        };
        context.deviceName = [] { return std::string("Studio"); };
        context.thumbnailCache = cache.get();
        context.favoritePreviewDirectory = base / "FavoritePreviews";
        context.defaults = &defaults;
        context.refreshFavoritePreview = [this](const std::filesystem::path& folder) {
            std::lock_guard guard(mutex);
            refreshedPreviews.push_back(folder);
        };
        core = LibrarySyncCore::create(std::move(context));
        core->onQueueChanged = [this](std::int64_t count, const std::optional<std::string>& message) {
            std::lock_guard guard(mutex);
            queueReports.emplace_back(count, message);
        };
    }

    // Runs the body on the core's work queue and waits for it.
    void onWork(const std::function<void()>& body) { core->work()->sync(body); }
    // Lets the scanner, the work queue, the render queue and the store finish what they hold.
    void drainCore() {
        // A task on one queue may add work to a queue that this round has already passed, for
        // instance the store handing back to the work queue. Further rounds pick that up. The main
        // queue is left alone, and tests drain it themselves.
        for (int round = 0; round < 4; ++round) {
            scanner->queue()->sync([] {});
            core->work()->sync([] {});
            pipeline->renderQueue()->sync([] {});
            store->queue()->sync([] {});
        }
    }

    // Returns a copy, so callers can go through it while the core goes on logging.
    std::vector<std::string> lines() {
        std::lock_guard guard(mutex);
        return logLines;
    }
    // Counts lines since the start of the test, not occurrences within a line. A shorter text can
    // match more lines: "☁️ Sync: off" also finds the longer notice.
    std::size_t logged(const std::string& text) {
        std::size_t n = 0;
        for (const auto& line : lines())
            if (line.find(text) != std::string::npos) ++n;
        return n;
    }
    std::vector<std::pair<std::int64_t, std::optional<std::string>>> reports() {
        std::lock_guard guard(mutex);
        return queueReports;
    }

    // Writes the row straight to the store, without an enrolment and without making the folder on
    // disk. The returned row is a copy, and changing it does not touch the store.
    FolderRow addFolder(const std::filesystem::path& path, std::string zone = "VantrelLibrary") {
        FolderRow row{UUID::random(), path.string(), path.filename().string(), "Disk", std::move(zone)};
        EXPECT_TRUE(store->withOpenStore([&](VTSyncStoreLite& lite) { return lite.upsertFolder(row); }));
        return row;
    }
    // Stores a row without making an image file. Each call draws a new asset ID, so the same
    // relative path can be used again. The fingerprint follows from the path: "r.jpg" gives
    // "fp-r.jpg".
    AssetRow addRow(const FolderRow& folder, const std::string& relativePath, std::int64_t pending,
                    std::int64_t tiers = 0) {
        AssetRow row;
        row.assetID = UUID::random();
        row.folderID = folder.folderID;
        row.relativePath = relativePath;
        row.rootPath = folder.macPath;
        row.byteSize = 100;
        row.fileModifiedAt = Date(std::chrono::seconds(1700000000));
        row.fingerprint = "fp-" + relativePath;
        row.pendingMask = pending;
        row.thumbTiersUploaded = tiers;
        EXPECT_TRUE(store->upsertAsset(row));
        return row;
    }
    // Gives nullopt both for a lookup without a result and for an asset that is not stored.
    std::optional<AssetRow> row(const UUID& id) {
        auto found = store->asset(id);
        return found ? *found : std::nullopt;
    }
    // A real JPEG named `name` in the folder.
    std::filesystem::path jpeg(const std::filesystem::path& folder, const std::string& name) {
        std::filesystem::create_directories(folder);
        const auto file = folder / name;
        // copy_file does not overwrite by default, so asking for the same name twice in a folder
        // throws. It also carries the source's permissions over, hence the added write permission.
        std::filesystem::copy_file("/work/shared/fixtures/piexif-1.1.3/r_sigma.jpg", file);
        std::filesystem::permissions(file, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
        // Older than anything the cache stamps, whatever the test clock says.
        std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400));
        return file;
    }
    // Makes all four thumbnail levels of the image valid in the cache.
    void cacheLevels(const std::filesystem::path& image) {
        // The stamp is taken before the levels are written and is stored with their metadata at
        // the end, as levels count as valid through that metadata.
        const auto stamp = cache->stampSource(image);
        std::filesystem::create_directories(cache->imageFolder(image));
        const std::vector<Resolution> levels{Resolution::tiny, Resolution::small, Resolution::medium,
                                             Resolution::large};
        for (Resolution level : levels)
            writeFile(cache->levelURL(image, level, {}), "heic " + std::to_string(pixelSize(level)));
        // A failed ASSERT leaves just this helper; the calling test carries on.
        ASSERT_TRUE(cache->writeVariantMetadata(image, {}, levels, stamp));
    }

    std::filesystem::path base;
    // Declared before the pipeline, scanner and core, and so destroyed after them. They hold plain
    // pointers to the cache or to its level changes.
    std::unique_ptr<MultiResolutionCache> cache;
    std::shared_ptr<AssetRenderPipeline> pipeline;
    std::shared_ptr<LibraryScanner> scanner;
    std::shared_ptr<LibrarySyncCore> core;
    // Atomic because the test thread sets these flags while the core may read them on its queues.
    std::atomic<bool> enabled = true;
    std::atomic<bool> paused = false;
    std::vector<std::string> logLines;
    std::vector<std::filesystem::path> refreshedPreviews;
    // Queue count and optional error message, in the order in which the core reported them.
    std::vector<std::pair<std::int64_t, std::optional<std::string>>> queueReports;
};

}  // namespace vt::test
