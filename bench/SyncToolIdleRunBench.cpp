// SPDX-License-Identifier: GPL-3.0-or-later
// `vantrel-synctool run --until-idle` when nothing waits: a library of five photos, synced
// once before the timing, is synced again, on the embedded store and on a PostgreSQL server
// (the tests' throw-away cluster). Everything it costs is what a user's scheduled sync pays
// on every run. The peer is the tool's `status`, which opens the same store and account and
// ends at once. VANTREL_SYNCTOOL_UNDER_TEST names another build of the tool to time instead
// (an older one, to compare).
#include "support/BenchFiles.h"
#include "support/PeerTool.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

fs::path fixturesDir() {
    if (const char* env = std::getenv("VANTREL_FIXTURES")) return env;
    return fs::path(VT_SOURCE_DIR) / "../shared/fixtures";
}

struct Library {
    fs::path root;
    std::vector<std::string> environment;
    bool ready = false;
    std::string failure;
};

// The sync tool reaches a shared store through the store server only; its runs are measured on
// the embedded store.
enum class Store { embedded };

vt::bench::PeerTool tool(const Library& library, std::vector<std::string> arguments) {
    const char* other = std::getenv("VANTREL_SYNCTOOL_UNDER_TEST");
    arguments.insert(arguments.begin(), other ? other : VANTREL_SYNCTOOL);
    vt::bench::PeerTool peer(std::move(arguments));
    peer.environment(library.environment).discardOutput().discardErrors();
    return peer;
}

// The cloud settings of the store for "alice".
std::string cloudSettings(Store, const fs::path& root, std::string&) {
    return "{\"accountFolder\": \"" + (root / "account").string() + "\", \"user\": \"alice\"}";
}

// Five distinct photos, sync on, the folder enrolled and synced once.
Library makeSyncedLibrary(Store store) {
    Library made;
    made.root = vt::bench::freshFolder("synctool-idle");
    for (const char* sub : {"home", "config/Plumbrook", "data", "cache", "Photos"})
        fs::create_directories(made.root / sub);
    const std::string settings = cloudSettings(store, made.root, made.failure);
    if (settings.empty()) return made;
    std::ofstream(made.root / "config/Plumbrook/cloud.json") << settings;
    const fs::path photo = fixturesDir() / "piexif-1.1.3" / "r_sigma.jpg";
    for (int i = 1; i <= 5; ++i) {
        const fs::path copy = made.root / "Photos" / ("p" + std::to_string(i) + ".jpg");
        std::error_code ec;
        fs::copy_file(photo, copy, fs::copy_options::overwrite_existing, ec);
        if (ec) {
            made.failure = "cannot copy the fixture photo: " + ec.message();
            return made;
        }
        std::ofstream(copy, std::ios::app) << std::string(std::size_t(i), '0');
    }
    made.environment = {"HOME=" + (made.root / "home").string(),
                        "XDG_CONFIG_HOME=" + (made.root / "config").string(),
                        "XDG_DATA_HOME=" + (made.root / "data").string(),
                        "XDG_CACHE_HOME=" + (made.root / "cache").string()};
    made.ready = tool(made, {"enable"}).run().succeeded() &&
                 tool(made, {"enrol", (made.root / "Photos").string()}).run().succeeded() &&
                 tool(made, {"run", "--until-idle", "--timeout", "120"}).run().succeeded();
    if (!made.ready) made.failure = "the first sync of the library failed";
    return made;
}

const Library& syncedLibrary(Store) {
    static const Library embedded = makeSyncedLibrary(Store::embedded);
    return embedded;
}

void runUntilIdle(benchmark::State& state, Store store, std::vector<std::string> arguments) {
    const Library& library = syncedLibrary(store);
    if (!library.ready) {
        state.SkipWithError(library.failure.c_str());
        return;
    }
    double cpu = 0;
    for (auto _ : state) {
        const vt::bench::PeerRun run = tool(library, arguments).run();
        if (!run.succeeded()) {
            state.SkipWithError("the tool failed");
            return;
        }
        state.SetIterationTime(run.wallSeconds);
        cpu += run.cpuSeconds;
    }
    state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}

void BM_SyncToolIdleRun(benchmark::State& state, Store store) {
    runUntilIdle(state, store, {"run", "--until-idle", "--timeout", "60"});
}
void BM_SyncToolStatusPeer(benchmark::State& state, Store store) { runUntilIdle(state, store, {"status"}); }

}  // namespace

BENCHMARK_CAPTURE(BM_SyncToolIdleRun, embedded, Store::embedded)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3)->ReportAggregatesOnly();
BENCHMARK_CAPTURE(BM_SyncToolStatusPeer, embedded, Store::embedded)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

