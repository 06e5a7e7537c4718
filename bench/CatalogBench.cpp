// SPDX-License-Identifier: GPL-3.0-or-later
// The library catalogue over a favourite of 100k image files: the full build (walk, group,
// publish, save to the cache) and the restore at launch (read the cache, sort, publish),
// and the cache's own save and load. The tree and the state live in a temporary folder.
#include "Browser/Model/CatalogStore.h"
#include "Browser/Model/FolderManager.h"
#include "Browser/Selection/SelectionManager.h"
#include "Browser/Sort/GridSortStore.h"
#include "Browser/Sort/GridSortWarmer.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/MainQueue.h"

#include "support/BenchFiles.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using vt::FolderManager;

// One process-wide setting: a scratch home, this thread as the main thread, and a manual
// clock, which also turns off the build's pacing pauses so that the walk itself is timed.
class CatalogBenchWorld {
public:
    static CatalogBenchWorld& shared() {
        static CatalogBenchWorld world;
        return world;
    }

    // 100 folders of 1000 images.
    const fs::path& library() { return library_; }

    std::shared_ptr<FolderManager> makeModel() {
        auto model = FolderManager::make(*selection_, *sortStore_, *warmer_);
        settle(*model);
        return model;
    }

    static void settle(FolderManager& model) {
        for (int i = 0; i < 3; ++i) {
            model.catalogQueue()->sync([] {});
            vt::platform::MainQueue::drain();
        }
    }

private:
    CatalogBenchWorld() {
        root_ = vt::bench::freshFolder("catalog");
        ::setenv("HOME", root_.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
        vt::platform::MainQueue::adoptCurrentThreadAsMain();
        vt::platform::Clock::install(std::make_shared<vt::platform::ManualClock>());

        library_ = root_ / "Library";
        for (int folder = 0; folder < 100; ++folder) {
            const fs::path dir = library_ / ("Day " + std::to_string(folder));
            fs::create_directories(dir);
            for (int i = 0; i < 1000; ++i)
                vt::bench::touchFile(dir / ("IMG_" + std::to_string(i) + (i % 4 == 0 ? ".CR2" : ".JPG")));
        }
        defaults_ = std::make_unique<vt::platform::UserDefaults>("catalog.bench", root_ / "defaults");
        selection_ = vt::SelectionManager::make(*defaults_);
        sortStore_ = std::make_unique<vt::GridSortStore>(*defaults_);
        warmer_ = vt::GridSortWarmer::make();
        vt::platform::UserDefaults::standard().set(
            FolderManager::userDefaultsKey, vt::Value(vt::ValueArray{vt::Value(vt::ValueMap{{"path", vt::Value(library_.string())}})}));
    }

    fs::path root_;
    fs::path library_;
    std::unique_ptr<vt::platform::UserDefaults> defaults_;
    std::shared_ptr<vt::SelectionManager> selection_;
    std::unique_ptr<vt::GridSortStore> sortStore_;
    std::shared_ptr<vt::GridSortWarmer> warmer_;
};

void BM_CatalogBuild100k(benchmark::State& state) {
    auto& world = CatalogBenchWorld::shared();
    auto model = world.makeModel();
    for (auto _ : state) {
        model->rebuildCatalogIfNeeded(true);
        CatalogBenchWorld::settle(*model);
        if (model->catalogAllImages().size() != 100000) state.SkipWithError("the build missed files");
    }
}
BENCHMARK(BM_CatalogBuild100k)->Unit(benchmark::kMillisecond)->Iterations(3);

// A new model per launch; its creation reads the cache the build above saved.
void BM_CatalogRestore100k(benchmark::State& state) {
    auto& world = CatalogBenchWorld::shared();
    world.makeModel()->rebuildCatalogIfNeeded(true);  // make sure the cache is there
    for (auto _ : state) {
        auto model = world.makeModel();
        if (model->catalogAllImages().size() != 100000) state.SkipWithError("the restore missed files");
    }
}
BENCHMARK(BM_CatalogRestore100k)->Unit(benchmark::kMillisecond)->Iterations(3);

std::vector<vt::CatalogStore::Entry> entries100k() {
    std::vector<vt::CatalogStore::Entry> entries;
    for (int i = 0; i < 100000; ++i)
        entries.push_back({"/Volumes/Archive/Day " + std::to_string(i / 1000) + "/IMG_" + std::to_string(i) + ".JPG",
                           1.7e9 + i, "JPEG image"});
    return entries;
}

void BM_CatalogStoreSaveLoad100k(benchmark::State& state) {
    CatalogBenchWorld::shared();
    vt::CatalogStore store(fs::path(std::getenv("XDG_DATA_HOME")) / "store-bench" / "catalog.sqlite");
    const auto entries = entries100k();
    for (auto _ : state) {
        store.save("bench", entries);
        auto loaded = store.load("bench");
        benchmark::DoNotOptimize(loaded);
    }
}
BENCHMARK(BM_CatalogStoreSaveLoad100k)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
