// SPDX-License-Identifier: GPL-3.0-or-later
// Staging 500 photos whose four thumbnail levels are cached, in photos per second, against
// cp copying the same level files into per-photo folders in the same run.
#include "Cache/MultiResolutionCache.h"
#include "Sync/Staging/AssetRenderPipeline.h"
#include "Sync/Store/SyncStore.h"

#include "support/PeerTool.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace vt;

constexpr int photoCount = 500;

fs::path freshFolder() {
    std::string templ = (fs::temp_directory_path() / "vantrel-staging-bench-XXXXXX").string();
    return fs::path(::mkdtemp(templ.data()));
}

void writeBytes(const fs::path& file, std::size_t size) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << std::string(size, 'h');
}

// A library of photos with all four levels valid in a cache of its own; level files sized
// like real HEIC levels.
struct Library {
    fs::path root = freshFolder();
    MultiResolutionCache cache{root / "cache"};
    std::vector<fs::path> photos;

    Library() {
        const std::size_t sizes[] = {12'000, 40'000, 140'000, 480'000};
        for (int i = 0; i < photoCount; ++i) {
            const fs::path photo = root / "Shoot" / ("IMG_" + std::to_string(i) + ".jpg");
            writeBytes(photo, 1000);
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

void BM_StageCachedLevels(benchmark::State& state) {
    Library& lib = library();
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

// cp with every level file of one photo into its own folder: one process per photo.
void BM_CpCopiesTheSameFiles(benchmark::State& state) {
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
BENCHMARK(BM_CpCopiesTheSameFiles)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
