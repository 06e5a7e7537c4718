// SPDX-License-Identifier: GPL-3.0-or-later
// Staging 500 photos whose four thumbnail levels are cached, in photos per second, against
// cp copying the same level files into per-photo folders in the same run.
#include "Cache/MultiResolutionCache.h"
#include "Sync/Staging/AssetRenderPipeline.h"
#include "Sync/Store/SyncStore.h"

#include "support/CachedLevelLibrary.h"

#include <benchmark/benchmark.h>

#include <future>
#include <string>
#include <vector>

namespace {

using namespace vt;

constexpr int photoCount = 500;

vt::bench::CachedLevelLibrary& library() {
    static vt::bench::CachedLevelLibrary shared(photoCount);
    return shared;
}

void BM_StageCachedLevels(benchmark::State& state) {
    vt::bench::CachedLevelLibrary& lib = library();
    auto store = std::make_shared<SyncStore>(lib.root / "sync");
    AssetRenderPipeline::Services services;
    services.cache = &lib.cache;
    services.store = store.get();
    services.syncDirectory = lib.root / "sync";
    auto pipeline = AssetRenderPipeline::create(services);
    for (auto _ : state) {
        std::vector<std::future<void>> done;
        for (int i = 0; i < photoCount; ++i) {
            auto promise = std::make_shared<std::promise<void>>();
            done.push_back(promise->get_future());
            pipeline->submit(UUID::named("photo " + std::to_string(i)), lib.photos[i], true, false,
                             [promise](AssetRenderPipeline::Staged) { promise->set_value(); });
        }
        for (auto& d : done) d.wait();
        state.PauseTiming();
        pipeline->resetStaging();
        state.ResumeTiming();
    }
    state.counters["photos/s"] = benchmark::Counter(double(photoCount) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StageCachedLevels)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The peer: cp with the same level files, one process per photo.
void BM_CpCopiesTheSameFiles(benchmark::State& state) { vt::bench::copyLevelFilesWithCp(state, library()); }
BENCHMARK(BM_CpCopiesTheSameFiles)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
