// SPDX-License-Identifier: GPL-3.0-or-later
// The first upload of a folder of 1000 photos whose four thumbnail levels are cached: from
// enrolment until every row's record and thumbnails are saved, on the embedded back end directly
// and through a store server over the same storage (in this process, on 127.0.0.1 with TLS; the
// goal is at most 1.3 times the direct time), in photos per second, against cp copying the same
// level files into per-photo folders.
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

#include "support/BenchStoreServer.h"
#include "support/CachedLevelLibrary.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace vt;

// Enrols one shared folder of cached photos into a newly built sync stack and waits until the
// store shows no record or thumbnail work left for its rows. The chosen route decides only which
// back end the container is given; the store, pipeline, scanner, controller and core are wired
// alike for both. Wiring and the draining of the queues sit outside the timing, so the figure runs
// from enrolment to the last saved row. The cp benchmark reads the same library.
constexpr int photoCount = 1000;

// Built on the first call and kept for the rest of the process. The upload benchmark calls it
// ahead of its loop, so making the photos and levels is not timed.
vt::bench::CachedLevelLibrary& library() {
    static vt::bench::CachedLevelLibrary shared(photoCount);
    return shared;
}

// A store error, a folder not yet enrolled and a short row list all count as not finished, so the
// caller can poll from the moment of enrolment. The row count has to be checked first: with an
// empty list the loop below would find nothing pending and report success.
bool everythingSaved(SyncStore& store) {
    auto folder = store.folderWithMacPath((library().root / "Shoot").string());
    if (!folder || !*folder) return false;
    auto rows = store.assetsInFolder((*folder)->folderID);
    if (!rows || rows->size() != photoCount) return false;
    for (const auto& row : *rows)
        if (row.pendingMask & (VTSyncStoreLite::Pending::record | VTSyncStoreLite::Pending::thumb)) return false;
    return true;
}

enum class Route { storage, server };

void BM_FirstUploadOfCachedPhotos(benchmark::State& state, Route route) {
    vt::bench::CachedLevelLibrary& lib = library();
    // Static, because a repetition calls the function again and both routes share it. The number
    // keeps rising, so no upload starts on a store or account that an earlier one filled.
    static int run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path dir = lib.root / ("run" + std::to_string(run++));
        std::optional<vt::bench::BenchStoreServer> server;
        std::shared_ptr<cloud::CloudBackend> backend;
        if (route == Route::server) {
            server.emplace(dir / "server");
            backend = server->open("alice", dir / "downloads");
        } else if (auto opened = cloud::embedded::EmbeddedBackend::open({dir / "account", "alice", nullptr})) {
            backend = *opened;
        }
        if (!backend) {
            state.SkipWithError("the back end could not be opened");
            return;
        }
        auto store = std::make_shared<SyncStore>(dir / "sync");
        auto staging = std::make_shared<SyncStagingTable>();
        platform::UserDefaults defaults{"upload-bench", dir / "defaults"};
        auto controller = std::make_shared<SyncEngineController>(
            store, staging,
            cloud::Container::withBackend(cloud::Container::libraryContainerIdentifier, cloud::Environment::development,
                                          backend));
        controller->setBootstrap(std::make_shared<LibraryBootstrap>(store, defaults, nullptr));
        AssetRenderPipeline::Services pipelineServices;
        // The cache and store are passed as bare pointers. Both are declared before the pipeline
        // and so outlive this reference to it.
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
        // Polling adds about a millisecond, plus the query, to the measured time. The private
        // engine may not exist at first, hence the test before asking it to send.
        while (!everythingSaved(*store)) {
            if (controller->privateEngine()) controller->sendNow();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }

        state.PauseTiming();
        // The controller stops first, then the empty blocks wait their turn behind work already
        // queued. The server goes last, since that work may still talk to it; on the storage route
        // the reset does nothing.
        controller->stop();
        core->work()->sync([] {});
        pipeline->renderQueue()->sync([] {});
        store->queue()->sync([] {});
        server.reset();
        // The timer must be running again when the loop ends, because the library pauses it there
        // itself.
        state.ResumeTiming();
    }
    // A rate counter is divided by the elapsed time: 1000 photos in 4 s shows as 250.
    state.counters["photos/s"] = benchmark::Counter(double(photoCount) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(BM_FirstUploadOfCachedPhotos, storage, Route::storage)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
BENCHMARK_CAPTURE(BM_FirstUploadOfCachedPhotos, through_server, Route::server)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();

// The peer: cp with the same level files, one process per photo.
void BM_CpCopiesTheLevelFiles(benchmark::State& state) { vt::bench::copyLevelFilesWithCp(state, library()); }
BENCHMARK(BM_CpCopiesTheLevelFiles)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
