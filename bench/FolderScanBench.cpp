// SPDX-License-Identifier: GPL-3.0-or-later
// The scan job of the folder model: listing a folder (1k and 10k entries) or a whole subtree
// (100k files) and sorting the items by name, as a rescan finds them (directory entries in
// the kernel's cache). The trees are made once per run in a temporary folder, with the mix a
// camera card gives: mostly images, a sidecar for some, a few other files.
#include "Browser/Model/FolderManager.h"
#include "Browser/Sort/GridSort.h"

#include "support/BenchFiles.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;
using vt::FolderManager;

// `count` entries: per 20, 16 JPEG/RAW images, 3 sidecars and 1 other file.
void fillFolder(const fs::path& folder, int count, int seed) {
    fs::create_directories(folder);
    for (int i = 0; i < count; ++i) {
        const std::string stem = "IMG_" + std::to_string(seed * 100000 + (i * 7919) % count);
        const int kind = i % 20;
        const char* extension = kind < 12 ? ".JPG" : kind < 16 ? ".CR2" : kind < 19 ? ".xmp" : ".txt";
        vt::bench::touchFile(folder / (stem + "_" + std::to_string(i) + extension));
    }
}

class BenchTrees {
public:
    static BenchTrees& shared() {
        static BenchTrees trees;
        return trees;
    }

    const fs::path& flat(int count) {
        auto& folder = flat_[count];
        if (folder.empty()) {
            folder = root_ / ("flat-" + std::to_string(count));
            fillFolder(folder, count, count);
        }
        return folder;
    }

    // 100 folders of 10 subfolders with 100 files each: 100k files, 1100 folders.
    const fs::path& subtree() {
        if (subtree_.empty()) {
            subtree_ = root_ / "tree";
            int seed = 0;
            for (int a = 0; a < 100; ++a)
                for (int b = 0; b < 10; ++b)
                    fillFolder(subtree_ / ("day-" + std::to_string(a)) / ("card-" + std::to_string(b)), 100, ++seed);
        }
        return subtree_;
    }

private:
    BenchTrees() : root_(vt::bench::freshFolder("folder-scan")) {}

    fs::path root_;
    std::map<int, fs::path> flat_;
    fs::path subtree_;
};

void runScanJob(benchmark::State& state, const fs::path& folder, bool recursive) {
    std::int64_t items = 0;
    for (auto _ : state) {
        FolderManager::ScanTally tally;
        auto listing = recursive ? FolderManager::listDirectoryRecursive(folder, tally, nullptr)
                                 : FolderManager::listDirectory(folder, tally, nullptr);
        if (!listing.ok()) {
            state.SkipWithError("listing failed");
            return;
        }
        auto sorted = vt::sortBrowserItems(std::move(listing.value()), vt::GridSortOrder{});
        items = static_cast<std::int64_t>(sorted.size());
        benchmark::DoNotOptimize(sorted.data());
    }
    state.counters["items"] = static_cast<double>(items);
    state.SetItemsProcessed(state.iterations() * items);
}

void BM_ScanFolder(benchmark::State& state) {
    runScanJob(state, BenchTrees::shared().flat(static_cast<int>(state.range(0))), false);
}
BENCHMARK(BM_ScanFolder)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ScanSubtree100k(benchmark::State& state) {
    runScanJob(state, BenchTrees::shared().subtree(), true);
}
BENCHMARK(BM_ScanSubtree100k)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
