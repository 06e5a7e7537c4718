// SPDX-License-Identifier: GPL-3.0-or-later
// The first upload of a folder of 1000 photos whose four thumbnail levels are cached: from
// enrolment until every row's record and thumbnails are saved on the embedded back end, in
// photos per second, against cp copying the same level files into per-photo folders.
#include "Cache/MultiResolutionCache.h"
#include "Cloud/Client/Container.h"
#include "Cloud/Embedded/EmbeddedBackend.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Sync/Core/LibrarySyncCore.h"
#include "Sync/Engine/LibraryBootstrap.h"
#include "Sync/Engine/SyncEngineController.h"
#include "Sync/Engine/SyncStagingTable.h"
#include "Sync/Scan/LibraryScanner.h"
#include "Sync/Staging/AssetRenderPipeline.h"
#include "Sync/Store/SyncStore.h"

#include "support/PeerTool.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace vt;

constexpr int photoCount = 1000;

fs::path freshFolder() {
    std::string templ = (fs::temp_directory_path() / "vantrel-upload-bench-XXXXXX").string();
    return fs::path(::mkdtemp(templ.data()));
}

void writeBytes(const fs::path& file, std::size_t size) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << std::string(size, 'h');
}

// A folder of photos with all four levels valid in a cache of its own.
struct Library {
    fs::path root = freshFolder();
    MultiResolutionCache cache{root / "cache"};
    std::vector<fs::path> photos;

    Library() {
        const std::size_t sizes[] = {12'000, 40'000, 140'000, 480'000};
        for (int i = 0; i < photoCount; ++i) {
            const fs::path photo = root / "Shoot" / ("IMG_" + std::to_string(i) + ".jpg");
            writeBytes(photo, 1000 + i);
            fs::last_write_time(photo, fs::file_time_type::clock::now() - std::chrono::hours(24));
            const auto stamp = cache.stampSource(photo);
            const XMPTransformState state;
            for (std::size_t l = 0; l < allResolutions.size(); ++l)
                writeBytes(cache.levelURL(photo, allResolutions[l], state), sizes[l]);
            const std::vector<Resolution> levels(allResolutions.begin(), allResolutions.end());
            (void)cache.writeVariantMetadata(photo, state, levels, stamp);
            photos.push_back(photo);
        }
    }
    ~Library() { fs::remove_all(root); }
};

Library& library() {
    static Library shared;
    return shared;
}

bool everythingSaved(SyncStore& store) {
    auto folder = store.folderWithMacPath((library().root / "Shoot").string());
    if (!folder || !*folder) return false;
    auto rows = store.assetsInFolder((*folder)->folderID);
    if (!rows || rows->size() != photoCount) return false;
    for (const auto& row : *rows)
        if (row.pendingMask & (VTSyncStoreLite::Pending::record | VTSyncStoreLite::Pending::thumb)) return false;
    return true;
}

void BM_FirstUploadOfCachedPhotos(benchmark::State& state) {
    Library& lib = library();
    int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path dir = lib.root / ("run" + std::to_string(run++));
        auto backend = cloud::embedded::EmbeddedBackend::open({dir / "account", "alice", nullptr});
        if (!backend) {
            state.SkipWithError("embedded back end could not be opened");
            return;
        }
        auto store = std::make_shared<SyncStore>(dir / "sync");
        auto staging = std::make_shared<SyncStagingTable>();
        platform::UserDefaults defaults{"upload-bench", dir / "defaults"};
        auto controller = std::make_shared<SyncEngineController>(
            store, staging,
            cloud::Container::withBackend(cloud::Container::libraryContainerIdentifier, cloud::Environment::development,
                                          *backend));
        controller->setBootstrap(std::make_shared<LibraryBootstrap>(store, defaults, nullptr));
        AssetRenderPipeline::Services pipelineServices;
        pipelineServices.cache = &lib.cache;
        pipelineServices.store = store.get();
        pipelineServices.syncDirectory = dir / "sync";
        auto pipeline = AssetRenderPipeline::create(pipelineServices);
        LibraryScanner::Services scanServices;
        scanServices.store = store.get();
        scanServices.cachedTierMask = [p = pipeline.get()](const fs::path& image) { return p->cachedTierMask(image); };
        auto scanner = std::make_shared<LibraryScanner>(scanServices);
        LibrarySyncContext context;
        context.store = store;
        context.scanner = scanner;
        context.pipeline = pipeline;
        context.controller = controller;
        context.log = [](std::string) {};
        context.isSyncEnabled = [] { return true; };
        auto core = LibrarySyncCore::create(std::move(context));
        core->installEngineCallbacks();
        state.ResumeTiming();

        core->enrollBrowsedFolder(lib.root / "Shoot", lib.photos, {});
        while (!everythingSaved(*store)) {
            if (controller->privateEngine()) controller->sendNow();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }

        state.PauseTiming();
        controller->stop();
        core->work()->sync([] {});
        pipeline->renderQueue()->sync([] {});
        store->queue()->sync([] {});
        state.ResumeTiming();
    }
    state.counters["photos/s"] = benchmark::Counter(double(photoCount) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FirstUploadOfCachedPhotos)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// cp with every level file of one photo into its own folder: one process per photo.
void BM_CpCopiesTheLevelFiles(benchmark::State& state) {
    Library& lib = library();
    const XMPTransformState neutral;
    for (auto _ : state) {
        for (int i = 0; i < photoCount; ++i) {
            const fs::path folder = lib.root / "cp" / std::to_string(i);
            fs::create_directories(folder);
            std::vector<std::string> args = {"cp"};
            for (Resolution level : allResolutions) args.push_back(lib.cache.levelURL(lib.photos[i], level, neutral).string());
            args.push_back(folder.string());
            if (!vt::bench::PeerTool(std::move(args)).run().started) {
                state.SkipWithError("cp could not be started");
                return;
            }
        }
        state.PauseTiming();
        fs::remove_all(lib.root / "cp");
        state.ResumeTiming();
    }
    state.counters["photos/s"] = benchmark::Counter(double(photoCount) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CpCopiesTheLevelFiles)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
