// SPDX-License-Identifier: GPL-3.0-or-later
// The library scanner over a folder of 10k recorded, unchanged photos (each one's facts,
// sidecar lookup and stored row compared, no byte read), against `find` printing the size
// and date of the same files in the same run. Both see the files in the kernel's cache.
// Each is repeated ten times; compare the medians.
#include "Sync/Scan/LibraryScanner.h"
#include "Sync/Store/SyncStore.h"

#include "support/BenchFiles.h"
#include "support/PeerTool.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace vt;

constexpr int fileCount = 10000;

struct Library {
    fs::path base;
    fs::path folder;
    std::vector<fs::path> images;
    std::shared_ptr<SyncStore> store;
    std::shared_ptr<LibraryScanner> scanner;
    bool ready = false;

    Library() {
        base = vt::bench::freshFolder("scan");
        folder = base / "Trip";
        fs::create_directories(folder);
        for (int i = 0; i < fileCount; ++i) {
            const fs::path file = folder / ("IMG_" + std::to_string(10000 + i) + ".jpg");
            const std::string bytes = "photo " + std::to_string(i) + std::string(2048, 'x');
            const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return;
            ::close(fd);
            images.push_back(file);
        }
        store = std::make_shared<SyncStore>(base / "sync");
        LibraryScanner::Services services;
        services.store = store.get();
        services.cachedTierMask = [](const fs::path&) { return std::int64_t{0}; };
        scanner = std::make_shared<LibraryScanner>(services);
        // Recorded once, outside the timing: every later scan finds nothing to do.
        auto first = scanner->scan(folder, images, false);
        ready = first && first->entries.size() == fileCount && store->applyScanDelta(*first);
        // An unchanged library's folders last changed a while ago; a folder changed within the
        // last two seconds has its sidecar names tested on disk one by one.
        std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    }
};

Library& library() {
    static Library instance;
    return instance;
}

void BM_LibraryScanUnchangedFolder(benchmark::State& state) {
    Library& lib = library();
    if (!lib.ready) {
        state.SkipWithError("cannot set up the library");
        return;
    }
    for (auto _ : state) {
        auto delta = lib.scanner->scan(lib.folder, lib.images, false);
        if (!delta || !delta->entries.empty() || !delta->deleted.empty()) state.SkipWithError("the folder changed");
    }
    state.SetItemsProcessed(state.iterations() * fileCount);
}
BENCHMARK(BM_LibraryScanUnchangedFolder)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

// `find DIR -type f -printf '%s %T@\n'`, its output read to the end.
void BM_FindPrintsSizesAndDates(benchmark::State& state) {
    Library& lib = library();
    if (!lib.ready) {
        state.SkipWithError("cannot set up the library");
        return;
    }
    std::size_t lines = 0;
    vt::bench::PeerTool find({"find", lib.folder.string(), "-type", "f", "-printf", "%s %T@\\n"});
    find.onOutput([&lines](std::string_view piece) {
        for (char c : piece) lines += c == '\n';
    });
    for (auto _ : state) {
        lines = 0;
        if (!find.run().started) {
            state.SkipWithError("find is not installed");
            return;
        }
        if (lines != fileCount) state.SkipWithError("find listed another number of files");
    }
    state.SetItemsProcessed(state.iterations() * fileCount);
}
BENCHMARK(BM_FindPrintsSizesAndDates)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

}  // namespace
