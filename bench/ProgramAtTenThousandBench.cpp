// SPDX-License-Identifier: GPL-3.0-or-later
// The whole program on a folder of 10,000 small JPEGs, as a new user meets it: the real
// `vantrel` binary (offscreen, a fresh home and cache folder each run, so every thumbnail is
// cold) opened on the folder, left alone and watched from outside through /proc, then ended.
// Each run has a folder of its own (hard links to the kept photos), removed at its end.
//
// BM_ProgramAtTenThousandPhotos_quiet and _busy8 (the second beside 8 busy processes, see
// support/BusyMachine.h): in each run the program's first 30 s, then its peer's 30 s beside
// the same load. Three runs; read the medians. The counters:
//   thumbnails_30s:           photos with their levels in the cache folder at 30 s;
//   levels_30s:               level files there;
//   peer_thumbnails_30s:      photos given the same levels by the peer in its 30 s:
//                             `vipsthumbnail` (libvips-tools) writing the same level as JPEG
//                             (`-o %s.jpg[Q=85]`) on 8 processes, each handed 100 photos at
//                             a time, in name order; a peer that ends the whole folder sooner
//                             counts at its own pace (photos x 30 s over its time), so that
//                             the folder's size does not cap it;
//   peer_wall_s:              the peer's time (30 s, or less when it ended the folder);
//   ratio:                    thumbnails_30s over peer_thumbnails_30s (the pace against the
//                             peer's);
//   cpu_ms_per_level, peer_cpu_ms_per_photo, cpu_ratio: the CPU each costs for one photo's
//                             level (ours includes the program's start and folder scan), and
//                             the first over the second: unlike the paces, it holds on a
//                             machine that others share;
//   rss_MiB_10s, rss_MiB_30s: resident memory 10 and 30 s after the start;
//   anon_MiB_30s:             the anonymous part of it (heap, stacks, arenas) at 30 s;
//   cpu_s_30s, peer_cpu_s_30s: CPU seconds (user + system, all threads or processes);
//   peer_peak_MiB_per_process: the largest peer process;
//   main_cpu_share:           the main thread's CPU seconds over the first 30 wall seconds, and
//   main_cpu_share_last10s:   the same from 20 to 30 s, when the window has long been up;
//   runnable_threads:         the program's threads ready to run or running, the mean of
//                             samples taken ten times a second from 10 to 30 s: beside busy
//                             processes the kernel shares the processors out per runnable
//                             thread, so the program gets about this many parts of the sum of
//                             it and machine_runnable;
//   machine_runnable:         the same for the whole machine (the program's included);
//   cores_10_30s:             the program's CPU seconds from 10 to 30 s over those 20 s: on a
//                             machine with more runnable threads than processors, about the
//                             processor count times runnable_threads over machine_runnable;
//   load1:                    the machine's load average at the end of the run.
// BM_ProgramOnEmptyFolder: the first 30 s on an empty folder, the program's own floor for the
// memory figures.
// BM_ProgramAtTenThousandPhotos_watch, the memory at 10 minutes, runs only when asked:
// VANTREL_BENCH_WATCH_SECONDS=600 (or another length, at least 30 s). Its counters, beside
// those of the first 30 s:
//   rss_MiB_peak_after_60s:   the highest resident memory seen (once a second) after the
//                             first minute, when every thumbnail is being made or is made;
//   rss_MiB_end, anon_MiB_end: resident and anonymous memory at the end of the watch;
//   levels_end, thumbnails_end: levels and photos with levels at the end of the watch.
// The binary is the one built beside this program; VANTREL_BENCH_APP=<path> measures another
// (an older build, for a before/after comparison in one sitting).
#include "support/AppBinary.h"
#include "support/BenchFiles.h"
#include "support/BusyMachine.h"
#include "support/CachedLevels.h"
#include "support/HeicPeer.h"
#include "support/PeerTool.h"
#include "support/TenThousandPhotos.h"

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace vt;
namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

constexpr double kFirstSeconds = 30;
constexpr int kPeerProcesses = 8;
constexpr std::size_t kPhotosPerPeerRun = 100;

// VANTREL_BENCH_WATCH_SECONDS asks for the long watch, of that length; never below the first 30 s.
std::optional<double> watchSeconds() {
    if (const char* given = std::getenv("VANTREL_BENCH_WATCH_SECONDS"); given && *given) {
        char* end = nullptr;
        const double seconds = std::strtod(given, &end);
        if (end != given && seconds > 0) return std::max(seconds, kFirstSeconds);
    }
    return std::nullopt;
}

const fs::path& emptyFolder() {
    static const fs::path dir = [] {
        const fs::path d = bench::scratchDir() / "empty";
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

std::string readText(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// User plus system CPU seconds of a /proc stat line (a process's or one thread's).
double cpuSecondsOf(const fs::path& statFile) {
    const std::string line = readText(statFile);
    const auto close = line.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(line.substr(close + 2));
    std::vector<std::string> tokens{std::istream_iterator<std::string>(fields), {}};
    if (tokens.size() < 13) return 0;
    // After the name: state is field 3, utime 14 and stime 15.
    const double ticks = double(std::stoull(tokens[11]) + std::stoull(tokens[12]));
    return ticks / double(::sysconf(_SC_CLK_TCK));
}

// The threads of `proc` (a /proc/<pid> folder) in state R: running or waiting for a processor.
int runnableThreadsOf(const fs::path& proc) {
    int runnable = 0;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(proc / "task", ec)) {
        const std::string line = readText(task.path() / "stat");
        const auto close = line.rfind(')');
        runnable += close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'R';
    }
    return runnable;
}

// The runnable scheduling entities of the whole machine: the fourth field of /proc/loadavg is
// "runnable/total", the sampling thread itself among them.
int machineRunnable() {
    const std::string text = readText("/proc/loadavg");
    std::istringstream fields(text);
    std::string load1, load5, load15, counts;
    fields >> load1 >> load5 >> load15 >> counts;
    return std::atoi(counts.c_str()) - 1;
}

// A "Name:   value kB" line of /proc/<pid>/status or smaps_rollup, in MiB.
double mibOf(const std::string& text, const std::string& name) {
    const auto at = text.find("\n" + name + ":");
    if (at == std::string::npos) return 0;
    return std::strtod(text.c_str() + at + name.size() + 2, nullptr) / 1024.0;
}

struct Watch {
    bool started = false;
    double rss10 = 0, rss30 = 0, anon30 = 0;
    double rssPeakAfter60 = 0, rssEnd = 0, anonEnd = 0;
    double cpu = 0, mainCpu = 0, mainCpuLast10 = 0;
    double runnable = 0, machineRunnable = 0, cores = 0;  // from 10 to 30 s
    bench::CachedLevels levels, levelsEnd;
};

// Starts the program on `folder` with a home of its own and watches it for `seconds`.
Watch watchProgram(const fs::path& folder, double seconds) {
    static int runs = 0;
    const fs::path home = bench::scratchDir() / ("home-" + std::to_string(++runs));
    const fs::path config = home / ".config", data = home / ".local/share", cache = home / ".cache",
                   runtime = home / "runtime";
    for (const auto& d : {config, data, cache, runtime}) fs::create_directories(d);
    ::chmod(runtime.c_str(), 0700);

    Watch watch;
    bench::PeerTool app({bench::appBinary(), folder.string()});
    app.discardOutput().discardErrors().environment({
        "HOME=" + home.string(), "XDG_CONFIG_HOME=" + config.string(), "XDG_DATA_HOME=" + data.string(),
        "XDG_CACHE_HOME=" + cache.string(), "XDG_RUNTIME_DIR=" + runtime.string(), "QT_QPA_PLATFORM=offscreen",
        "LANG=C.UTF-8",
        // No session bus and no network: the program stays on this machine.
        "DBUS_SESSION_BUS_ADDRESS=disabled:", "NO_AT_BRIDGE=1", "http_proxy=http://127.0.0.1:9",
        "https_proxy=http://127.0.0.1:9", "ALL_PROXY=http://127.0.0.1:9"});
    const auto begin = Steady::now();
    const pid_t pid = app.start();
    if (pid <= 0) return watch;
    watch.started = true;
    const fs::path proc = "/proc/" + std::to_string(pid);
    const fs::path mainStat = proc / "task" / std::to_string(pid) / "stat";
    auto elapsed = [&] { return std::chrono::duration<double>(Steady::now() - begin).count(); };
    auto sleepUntil = [&](double at) {
        std::this_thread::sleep_until(begin + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(at)));
    };

    auto rssNow = [&] { return mibOf(readText(proc / "status"), "VmRSS"); };

    sleepUntil(10);
    watch.rss10 = rssNow();
    const double cpuAt10 = cpuSecondsOf(proc / "stat");
    double mainAt20 = 0;
    constexpr int kSamples = int((kFirstSeconds - 10) * 10);  // ten a second
    for (int tick = 1; tick <= kSamples; ++tick) {
        watch.runnable += runnableThreadsOf(proc);
        watch.machineRunnable += machineRunnable();
        sleepUntil(10 + tick * 0.1);
        if (tick == kSamples / 2) mainAt20 = cpuSecondsOf(mainStat);
    }
    watch.runnable /= kSamples;
    watch.machineRunnable /= kSamples;
    const double mainAt30 = cpuSecondsOf(mainStat);
    watch.cpu = cpuSecondsOf(proc / "stat");
    watch.cores = (watch.cpu - cpuAt10) / (kFirstSeconds - 10);
    watch.rss30 = rssNow();
    watch.anon30 = mibOf(readText(proc / "smaps_rollup"), "Anonymous");
    watch.levels = bench::countCachedLevels(cache);
    const double wall = elapsed();
    watch.mainCpu = mainAt30 / wall;
    watch.mainCpuLast10 = (mainAt30 - mainAt20) / 10.0;

    // Then once a second to the end: the peak after the first minute is what stays bounded.
    for (double at = kFirstSeconds + 1; at <= seconds; ++at) {
        sleepUntil(at);
        if (at > 60) watch.rssPeakAfter60 = std::max(watch.rssPeakAfter60, rssNow());
    }
    watch.rssEnd = rssNow();
    watch.anonEnd = mibOf(readText(proc / "smaps_rollup"), "Anonymous");
    watch.levelsEnd = bench::countCachedLevels(cache);

    // Ended as the desktop ends it; one that does not stop within 10 s is killed.
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 100 && ::waitpid(pid, nullptr, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (::kill(pid, 0) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    std::error_code ignored;
    fs::remove_all(home, ignored);
    return watch;
}

// The figures of the first 30 s; with the long watch's also those of its end.
void report(benchmark::State& state, const Watch& w, bool longWatch) {
    state.counters["thumbnails_30s"] = w.levels.photos;
    state.counters["levels_30s"] = w.levels.files;
    state.counters["rss_MiB_10s"] = w.rss10;
    state.counters["rss_MiB_30s"] = w.rss30;
    state.counters["anon_MiB_30s"] = w.anon30;
    state.counters["cpu_s_30s"] = w.cpu;
    state.counters["main_cpu_share"] = w.mainCpu;
    state.counters["main_cpu_share_last10s"] = w.mainCpuLast10;
    state.counters["runnable_threads"] = w.runnable;
    state.counters["machine_runnable"] = w.machineRunnable;
    state.counters["cores_10_30s"] = w.cores;
    if (!longWatch) return;
    state.counters["rss_MiB_peak_after_60s"] = w.rssPeakAfter60;
    state.counters["rss_MiB_end"] = w.rssEnd;
    state.counters["anon_MiB_end"] = w.anonEnd;
    state.counters["levels_end"] = w.levelsEnd.files;
    state.counters["thumbnails_end"] = w.levelsEnd.photos;
}

bool appPresent(benchmark::State& state) {
    if (!bench::appBinary().empty() && fs::exists(bench::appBinary())) return true;
    state.SkipWithError("no vantrel binary (build the app, or set VANTREL_BENCH_APP)");
    return false;
}

struct PeerPace {
    int thumbnails = 0;
    bench::PoolRun run;
    // The photos at its pace over the first 30 s, also when it ran out of photos before.
    double thumbnailsIn30s() const {
        const bool endedEarly = run.wallSeconds > 0 && run.wallSeconds < kFirstSeconds - 0.5;
        return endedEarly ? thumbnails * kFirstSeconds / run.wallSeconds : double(thumbnails);
    }
};

// The peer over `photos` for the first 30 s, each photo given the levels of `edges`:
// thumbnails counts the photos that have them all at 30 s.
PeerPace peerPace(const fs::path& photos, const std::vector<int>& edges) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(photos)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    const fs::path out = bench::freshFolder("vips");
    const auto runs = bench::levelRuns(files, edges, kPhotosPerPeerRun, out, vt::bench::PeerFormat::jpeg);
    PeerPace pace;
    const auto begin = Steady::now();
    pace.run = bench::runOnProcesses(runs, kPeerProcesses,
                                     begin + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(kFirstSeconds)));
    for (const fs::path& photo : files) {
        bool all = true;
        for (int edge : edges) all = all && fs::exists(out / (photo.stem().string() + "-" + std::to_string(edge) + ".jpg"));
        pace.thumbnails += all;
    }
    std::error_code ignored;
    fs::remove_all(out, ignored);
    return pace;
}

// The levels the program makes for a photo of the open folder: the grid's 512 px one (levels_30s
// stays next to thumbnails_30s); the peer makes the same.
const std::vector<int> kPeerEdges = {512};

// One run: the program's first 30 s on its own copy of the folder, then the peer's beside the
// same load.
void programBesidePeer(benchmark::State& state, bool busy) {
    if (!appPresent(state)) return;
    if (!bench::vipsthumbnailInstalled()) {
        state.SkipWithError("vipsthumbnail is not installed (scripts/install-deps --bench)");
        return;
    }
    const fs::path& kept = bench::tenThousandPhotoFolder();
    for (auto _ : state) {
        const fs::path photos = bench::linkedCopy(kept, "photos");
        std::optional<bench::BusyMachine> load;
        if (busy) load.emplace();
        const Watch w = watchProgram(photos, kFirstSeconds);
        if (!w.started) {
            state.SkipWithError("vantrel did not start");
            return;
        }
        const PeerPace peer = peerPace(photos, kPeerEdges);
        state.counters["load1"] = bench::loadAverage();
        load.reset();
        std::error_code ignored;
        fs::remove_all(photos, ignored);
        if (!peer.run.succeeded) {
            state.SkipWithError("vipsthumbnail failed");
            return;
        }
        state.SetIterationTime(kFirstSeconds);
        report(state, w, false);
        const double peerIn30s = peer.thumbnailsIn30s();
        state.counters["peer_thumbnails_30s"] = peerIn30s;
        state.counters["peer_wall_s"] = peer.run.wallSeconds;
        state.counters["peer_cpu_s_30s"] = peer.run.cpuSeconds;
        state.counters["peer_peak_MiB_per_process"] = double(peer.run.peakRSSKiB) / 1024.0;
        state.counters["ratio"] = peerIn30s > 0 ? double(w.levels.photos) / peerIn30s : 0;
        const double oursPerLevel = w.levels.files > 0 ? 1000.0 * w.cpu / w.levels.files : 0;
        const double peerPerPhoto = peer.thumbnails > 0 ? 1000.0 * peer.run.cpuSeconds / peer.thumbnails : 0;
        state.counters["cpu_ms_per_level"] = oursPerLevel;
        state.counters["peer_cpu_ms_per_photo"] = peerPerPhoto;
        state.counters["cpu_ratio"] = peerPerPhoto > 0 ? oursPerLevel / peerPerPhoto : 0;
    }
}

void BM_ProgramAtTenThousandPhotos_quiet(benchmark::State& state) { programBesidePeer(state, false); }
void BM_ProgramAtTenThousandPhotos_busy8(benchmark::State& state) { programBesidePeer(state, true); }
// Every run shown, not only the aggregates: a run that fails says why (an aggregate leaves it out).
BENCHMARK(BM_ProgramAtTenThousandPhotos_quiet)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_ProgramAtTenThousandPhotos_busy8)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1)->Repetitions(3);

// Nothing grows there: its first 30 s give the floor.
void BM_ProgramOnEmptyFolder(benchmark::State& state) {
    if (!appPresent(state)) return;
    for (auto _ : state) {
        const Watch w = watchProgram(emptyFolder(), kFirstSeconds);
        if (!w.started) {
            state.SkipWithError("vantrel did not start");
            return;
        }
        state.SetIterationTime(kFirstSeconds);
        report(state, w, false);
    }
}
BENCHMARK(BM_ProgramOnEmptyFolder)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1);

// The long watch, on a quiet machine, when asked for.
void BM_ProgramAtTenThousandPhotos_watch(benchmark::State& state) {
    if (!appPresent(state)) return;
    const double seconds = watchSeconds().value_or(kFirstSeconds);
    const fs::path& kept = bench::tenThousandPhotoFolder();
    for (auto _ : state) {
        const fs::path photos = bench::linkedCopy(kept, "photos");
        const Watch w = watchProgram(photos, seconds);
        std::error_code ignored;
        fs::remove_all(photos, ignored);
        if (!w.started) {
            state.SkipWithError("vantrel did not start");
            return;
        }
        state.SetIterationTime(seconds);
        report(state, w, true);
        state.counters["load1"] = bench::loadAverage();
    }
}
[[maybe_unused]] const auto* const watchRegistered =
    watchSeconds() ? benchmark::RegisterBenchmark("BM_ProgramAtTenThousandPhotos_watch", BM_ProgramAtTenThousandPhotos_watch)
                         ->Unit(benchmark::kSecond)
                         ->UseManualTime()
                         ->Iterations(1)
                   : nullptr;

}  // namespace
