// SPDX-License-Identifier: GPL-3.0-or-later
// The shared-folder catalogue at 50k photos (500 folders of 100): the lookups that every file
// event, grid cell and menu asks (entryContaining; isInsideSharedMirror, which must not
// allocate), and saving and loading "index.json" (target: under 100 ms each).
#include "SharedFolders/Participant/SharedFolderParticipantService.h"

#include "support/BenchFiles.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>

namespace {

// Raised by whichever thread goes through the operator new below, so the difference between two
// readings covers the whole process, not only the calling thread.
std::atomic<std::uint64_t> allocations{0};

}  // namespace

// Counts every allocation of the process, so a benchmark can tell that its loop made none.
__attribute__((noinline)) void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc may answer a request for zero bytes with null, which would pass for running out of
    // memory here, so such a request asks for one byte.
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
// Kept out of line: inlined, the compiler would pair malloc'd blocks with this free and warn.
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

namespace fs = std::filesystem;
using vt::SharedFolderContext;
using vt::SharedFolderEntry;
using vt::SharedFolderParticipantService;
using vt::SharedFolderRoots;
using vt::UUID;

constexpr int folderCount = 500;
constexpr int assetsPerFolder = 100;
// In seconds, like the times compared with it; only the counter and the error text convert to
// milliseconds.
constexpr double catalogTargetSeconds = 0.100;

// Declared ahead because checkTarget needs the path, while the definition needs fixture(), which
// comes later.
fs::path fixtureCatalogFile();

// The catalogue that the benchmarks share. The constructor fills it in memory and then saves it,
// so the lookups ask the live service while the load benchmark reads the file left on disk.
struct Fixture {
    fs::path base = vt::bench::freshFolder("sharedfolders") / "Plumbrook";
    std::shared_ptr<SharedFolderParticipantService> service;
    std::vector<fs::path> files;

    Fixture() {
        fs::create_directories(base);
        SharedFolderContext context{SharedFolderRoots(base)};
        context.log = [](const std::string&) {};
        context.setReadOnlyRoots = [](const std::vector<std::string>&) {};
        service = SharedFolderParticipantService::make(std::move(context));
        // The catalogue is filled and saved in one block on the service's work(), and sync waits
        // for it, so the fixture is complete when the constructor ends.
        service->work()->sync([this] {
            service->loadCatalog();
            auto& folders = service->catalog().folders;
            // The folders form chains of ten: f = 0 gives "Folder 0", f = 1 "Folder 0/Day 1", f =
            // 2 "Folder 0/Day 1/Day 2", and f = 10 starts again with "Folder 10". Each nested name
            // is built from folders.back(), so the order of the pushes matters.
            for (int f = 0; f < folderCount; ++f) {
                SharedFolderEntry entry;
                entry.folderID = UUID::random();
                entry.zoneName = "shared-" + entry.folderID.string();
                entry.ownerName = "_owner";
                // Every tenth folder nests in the one before it, as subfolders of a tree do.
                entry.directoryName = (f % 10 == 0 || folders.empty()) ? "Folder " + std::to_string(f)
                                                                        : folders.back().directoryName + "/Day " + std::to_string(f);
                entry.displayName = "Folder " + std::to_string(f);
                entry.displayPath = "/Photos/" + entry.directoryName;
                entry.rootName = "Photos";
                entry.canEdit = f % 2 == 0;
                entry.permissionKnown = true;
                for (int a = 0; a < assetsPerFolder; ++a) {
                    vt::SharedFolderAssetEntry asset;
                    asset.fileName = "IMG_" + std::to_string(a) + ".CR3";
                    asset.localName = "IMG_" + std::to_string(a) + ".heic";
                    // 64 copies of one letter from a to f, so the text is as long as a SHA-256
                    // digest in hex; a = 7 gives all "b".
                    asset.xmpDigest = std::string(64, 'a' + a % 6);
                    asset.changeTag = "tag-" + std::to_string(a);
                    asset.hasProxy = true;
                    asset.proxyDownloaded = a % 3 != 0;
                    asset.localSource = "proxy";
                    entry.assets.emplace(UUID::random().string(), std::move(asset));
                }
                // Takes f = 0, 7, ... 497, which makes 72 paths at varying depths of nesting. This
                // has to come before the push below, which moves the entry away.
                if (f % 7 == 0) files.push_back(entry.localDirectory(service->roots()) / "IMG_1.heic");
                folders.push_back(std::move(entry));
            }
            service->saveCatalog();
        });
    }
};

// The median of the runs against the target, so one run slowed by a busy machine does not
// decide.
void checkTarget(benchmark::State& state, std::vector<double> times, const std::string& what) {
    if (times.empty()) return;
    // times is a copy of the caller's vector, so sorting it here changes nothing outside.
    std::sort(times.begin(), times.end());
    // With an even number of runs this is the upper of the two middle values: for ten runs, index
    // 5, the sixth shortest.
    const double median = times[times.size() / 2];
    state.counters["median_ms"] = median * 1000;
    state.counters["bytes"] = static_cast<double>(fs::file_size(fixtureCatalogFile()));
    if (median > catalogTargetSeconds)
        state.SkipWithError((what + " index.json took " + std::to_string(median * 1000) + " ms (target 100 ms)").c_str());
}

// Built at the first call, which each benchmark makes before its timed loop, so the set-up is not
// measured. It is never deleted, so the service lives until the process ends.
Fixture& fixture() {
    static Fixture* f = new Fixture;
    return *f;
}

fs::path fixtureCatalogFile() { return fixture().service->roots().catalogFile(); }

void BM_EntryContaining(benchmark::State& state) {
    auto& f = fixture();
    std::size_t i = 0;
    for (auto _ : state) {
        auto entry = f.service->entryContaining(f.files[i++ % f.files.size()]);
        benchmark::DoNotOptimize(entry);
    }
}
BENCHMARK(BM_EntryContaining);

void BM_IsInsideSharedMirror(benchmark::State& state) {
    auto& f = fixture();
    // Built before the loop because making a path may allocate. The mix has a file in a shared
    // folder, two paths elsewhere under the base and one outside it, so the check is timed on
    // different kinds of path.
    const std::vector<fs::path> paths = {f.files.front(), f.base / "sync" / "library.sqlite",
                                         "/home/user/Pictures/IMG_1.CR3", f.base / "From My Devices" / "Studio" / "a.xmp"};
    std::uint64_t made = 0;
    std::size_t i = 0;
    for (auto _ : state) {
        // The counter is read right before and right after the call, so allocations by the
        // benchmark loop itself are left out. One made by another thread in between would still be
        // counted.
        const std::uint64_t before = allocations.load(std::memory_order_relaxed);
        const bool inside = f.service->isInsideSharedMirror(paths[i++ % paths.size()]);
        made += allocations.load(std::memory_order_relaxed) - before;
        benchmark::DoNotOptimize(inside);
    }
    state.counters["allocations"] = static_cast<double>(made);
    if (made != 0) state.SkipWithError("isInsideSharedMirror allocated");
}
BENCHMARK(BM_IsInsideSharedMirror);

void BM_CatalogSave(benchmark::State& state) {
    auto& f = fixture();
    std::vector<double> times;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // sync returns when the save is done, so the time includes any wait for work() to become
        // free as well as the writing.
        f.service->work()->sync([&] { f.service->saveCatalog(); });
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    checkTarget(state, times, "saving");
}
BENCHMARK(BM_CatalogSave)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_CatalogLoad(benchmark::State& state) {
    auto& f = fixture();
    std::vector<double> times;
    for (auto _ : state) {
        // A new service each time: the load runs once per process.
        SharedFolderContext context{SharedFolderRoots(f.base)};
        context.log = [](const std::string&) {};
        auto service = SharedFolderParticipantService::make(std::move(context));
        // Started after the service is made, so the times given to checkTarget leave out its
        // construction.
        const auto start = std::chrono::steady_clock::now();
        service->work()->sync([&] { service->loadCatalog(); });
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        // Checked after the clock is read. A load that found no file or only part of the folders
        // would otherwise pass as a very fast one.
        if (service->snapshot()->entries().size() != folderCount) state.SkipWithError("the catalogue did not load");
    }
    checkTarget(state, times, "loading");
}
BENCHMARK(BM_CatalogLoad)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace
