// SPDX-License-Identifier: GPL-3.0-or-later
// The main thread's share of the log panel's Cache tab while a folder of N photos waits for
// thumbnails: each tick one queued path is done and another joins at the end (what a second
// of generation looks like), the tab applies the new reads and is painted. The reads run off
// the main thread in the program and are answered at once here; CPU is the main thread's.
// Counter: rss_MiB, the program's resident memory once the tab shows N paths (the first
// repetition's figure is the one to compare; later ones reuse freed memory).
#include "Panels/UI/CacheStateView.h"
#include "Platform/Dispatch/MainQueue.h"

#include "support/BenchApplication.h"

#include <QImage>

#include <benchmark/benchmark.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <string>

namespace {

using namespace vt;

double residentMiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            double kib = 0;
            status >> kib;
            return kib / 1024;
        }
        status.ignore(1 << 10, '\n');
    }
    return 0;
}

// A queue that moves on by one path per read.
struct MovingQueue {
    std::atomic<std::int64_t> head{0};
    std::int64_t length = 0;

    std::vector<std::string> paths() const {
        std::vector<std::string> list;
        list.reserve(std::size_t(length));
        const std::int64_t first = head.load();
        for (std::int64_t i = first; i < first + length; ++i)
            list.push_back("/home/user/Pictures/2024/Holiday/IMG_" + std::to_string(100000 + i) + ".jpg");
        return list;
    }
};

CacheStateReads readsOf(const std::shared_ptr<MovingQueue>& queue) {
    CacheStateReads reads;
    reads.cacheEntries = [](const std::filesystem::path&) {
        std::vector<CacheEntryInfo> entries;
        for (Resolution level : allResolutions) entries.push_back({level, false, 0, std::nullopt});
        return entries;
    };
    reads.debugCounts = [queue] {
        MultiResolutionCache::QueueCounts counts;
        counts.queued = queue->length;
        counts.currentPath = "/home/user/Pictures/2024/Holiday/IMG_running.jpg";
        return counts;
    };
    reads.pendingCount = [] { return std::int64_t(0); };
    reads.debugQueueSnapshot = [queue] {
        MultiResolutionCache::QueueSnapshot snapshot;
        snapshot.currentPath = "/home/user/Pictures/2024/Holiday/IMG_running.jpg";
        snapshot.queuedPaths = queue->paths();
        return snapshot;
    };
    reads.pendingPaths = [] { return std::vector<std::string>{}; };
    return reads;
}

// Refreshes and waits on the main queue until the answer is applied.
void refreshAndApply(CacheStateView& view) {
    const CacheStateSnapshot before = view.snapshot();
    view.refresh();
    for (int spin = 0; spin < 200000 && view.snapshot() == before; ++spin) {
        platform::MainQueue::drain();
        QCoreApplication::processEvents();
    }
}

void BM_CacheStateTabTick(benchmark::State& state) {
    vt::bench::application();
    platform::MainQueue::adoptCurrentThreadAsMain();
    auto queue = std::make_shared<MovingQueue>();
    queue->length = state.range(0);
    auto view = std::make_unique<CacheStateView>(std::filesystem::path("/home/user/Pictures/2024/Holiday/IMG_1.jpg"),
                                                 readsOf(queue));
    view->resize(360, 720);
    view->show();
    refreshAndApply(*view);
    QImage canvas(360, 720, QImage::Format_ARGB32_Premultiplied);
    view->render(&canvas);
    const double rss = residentMiB();
    for (auto _ : state) {
        ++queue->head;
        refreshAndApply(*view);
        view->render(&canvas);
    }
    state.counters["rss_MiB"] = rss;
}
BENCHMARK(BM_CacheStateTabTick)
    ->Arg(100)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
// The medians are the figures; the first repetition's rss_MiB shows the cost of showing the
// list (run with --benchmark_report_aggregates_only=false to see it).

}  // namespace
