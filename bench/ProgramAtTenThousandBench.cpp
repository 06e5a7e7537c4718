// SPDX-License-Identifier: GPL-3.0-or-later
// The whole program on a folder of 10,000 small JPEGs, as a new user meets it: the real
// `vantrel` binary (offscreen, a fresh home and cache folder each run, so every thumbnail is
// cold) opened on the folder, left alone and watched from outside through /proc for 10
// minutes (VANTREL_BENCH_WATCH_SECONDS=<s> watches for less, at least 30 s), then ended.
// One run per repetition (--benchmark_repetitions=3 for medians); the figures are counters:
//   rss_MiB_10s, rss_MiB_30s: resident memory 10 and 30 s after the start;
//   anon_MiB_30s:             the anonymous part of it (heap, stacks, arenas) at 30 s;
//   rss_MiB_peak_after_60s:   the highest resident memory seen (once a second) after the
//                             first minute, when every thumbnail is being made or is made;
//   rss_MiB_end, anon_MiB_end: resident and anonymous memory at the end of the watch;
//   cpu_s_30s:                CPU seconds (user + system, all threads) used in the first 30 s;
//   main_cpu_share:           the main thread's CPU seconds over the first 30 wall seconds, and
//   main_cpu_share_last10s:   the same from 20 to 30 s, when the window has long been up;
//   levels_30s, photos_30s:   level files in the cache folder at 30 s, and photos with one;
//   levels_end, photos_end:   the same at the end of the watch.
// The empty-folder run (30 s) gives the program's own floor for the RSS figures.
// The peer, in the same run on the same files: `vipsthumbnail -s 512` (libvips-tools) on 8
// processes, each given 100 photos at a time, for the first 30 s; thumbnails_30s counts its
// files, and peak_MiB_per_process and cpu_s_30s what it cost.
// The binary is the one built beside this program; VANTREL_BENCH_APP=<path> measures another
// (an older build, for a before/after comparison in one sitting).
#include "support/AppBinary.h"
#include "support/BenchFiles.h"
#include "support/PeerTool.h"
#include "support/TenThousandPhotos.h"

#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace vt;
namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

constexpr double kFirstSeconds = 30;
constexpr double kWatchSeconds = 600;
constexpr int kPeerProcesses = 8;

// VANTREL_BENCH_WATCH_SECONDS shortens (or lengthens) the watch; never below the first 30 s.
double watchSeconds() {
    if (const char* given = std::getenv("VANTREL_BENCH_WATCH_SECONDS"); given && *given) {
        char* end = nullptr;
        const double seconds = std::strtod(given, &end);
        if (end != given && seconds > 0) return std::max(seconds, kFirstSeconds);
    }
    return kWatchSeconds;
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

// A "Name:   value kB" line of /proc/<pid>/status or smaps_rollup, in MiB.
double mibOf(const std::string& text, const std::string& name) {
    const auto at = text.find("\n" + name + ":");
    if (at == std::string::npos) return 0;
    return std::strtod(text.c_str() + at + name.size() + 2, nullptr) / 1024.0;
}

struct Levels {
    int files = 0;
    int photos = 0;
};

// Level files under the cache folder: one folder per photo, one file per level.
Levels countLevels(const fs::path& cacheRoot) {
    Levels found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(cacheRoot / "Plumbrook", ec)) {
        if (!entry.is_directory() || entry.path().filename().string().size() != 64) continue;
        int here = 0;
        for (const auto& level : fs::directory_iterator(entry.path(), ec))
            if (level.path().extension() == ".heic") ++here;
        found.files += here;
        found.photos += here > 0;
    }
    return found;
}

struct Watch {
    bool started = false;
    double rss10 = 0, rss30 = 0, anon30 = 0;
    double rssPeakAfter60 = 0, rssEnd = 0, anonEnd = 0;
    double cpu = 0, mainCpu = 0, mainCpuLast10 = 0;
    Levels levels, levelsEnd;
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
    sleepUntil(kFirstSeconds - 10);
    const double mainAt20 = cpuSecondsOf(mainStat);
    sleepUntil(kFirstSeconds);
    const double mainAt30 = cpuSecondsOf(mainStat);
    watch.cpu = cpuSecondsOf(proc / "stat");
    watch.rss30 = rssNow();
    watch.anon30 = mibOf(readText(proc / "smaps_rollup"), "Anonymous");
    watch.levels = countLevels(cache);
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
    watch.levelsEnd = countLevels(cache);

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

void report(benchmark::State& state, const Watch& w, double seconds) {
    state.SetIterationTime(seconds);
    state.counters["rss_MiB_10s"] = w.rss10;
    state.counters["rss_MiB_30s"] = w.rss30;
    state.counters["anon_MiB_30s"] = w.anon30;
    state.counters["rss_MiB_peak_after_60s"] = w.rssPeakAfter60;
    state.counters["rss_MiB_end"] = w.rssEnd;
    state.counters["anon_MiB_end"] = w.anonEnd;
    state.counters["cpu_s_30s"] = w.cpu;
    state.counters["main_cpu_share"] = w.mainCpu;
    state.counters["main_cpu_share_last10s"] = w.mainCpuLast10;
    state.counters["levels_30s"] = w.levels.files;
    state.counters["photos_30s"] = w.levels.photos;
    state.counters["levels_end"] = w.levelsEnd.files;
    state.counters["photos_end"] = w.levelsEnd.photos;
}

void run(benchmark::State& state, const fs::path& folder, double seconds) {
    if (bench::appBinary().empty() || !fs::exists(bench::appBinary())) {
        state.SkipWithError("no vantrel binary (build the app, or set VANTREL_BENCH_APP)");
        return;
    }
    for (auto _ : state) {
        const Watch w = watchProgram(folder, seconds);
        if (!w.started) {
            state.SkipWithError("vantrel did not start");
            return;
        }
        report(state, w, seconds);
    }
}

void BM_ProgramAtTenThousandPhotos(benchmark::State& state) {
    run(state, bench::tenThousandPhotoFolder(), watchSeconds());
}
BENCHMARK(BM_ProgramAtTenThousandPhotos)
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(1);

// `vipsthumbnail` over the folder's photos as one would run it on a folder: 8 processes,
// each handed the next 100 photos in name order on one command line, until the first 30 s
// have passed. thumbnails_30s counts its output files at 30 s (a file each process is in the
// middle of writing included); then the processes still running are ended.
void BM_VipsthumbnailAtTenThousandPhotos(benchmark::State& state) {
    if (!bench::PeerTool({"vipsthumbnail", "--version"}).discardOutput().run().succeeded()) {
        state.SkipWithError("vipsthumbnail is not installed (libvips-tools)");
        return;
    }
    constexpr int kPhotosPerProcess = 100;
    const fs::path& photos = bench::tenThousandPhotoFolder();
    for (auto _ : state) {
        const fs::path out = bench::freshFolder("vips");
        const std::string format = (out / "%s.jpg").string();
        const auto begin = Steady::now();
        const auto end = begin + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(kFirstSeconds));
        std::atomic<int> next{0};
        std::atomic<long> peakKiB{0};
        std::atomic<long> cpuMilliseconds{0};
        std::mutex running;  // guards `pids`, so that a process is ended only while it is unreaped
        std::vector<pid_t> pids(kPeerProcesses, 0);
        std::vector<std::thread> processes;
        for (int p = 0; p < kPeerProcesses; ++p) {
            processes.emplace_back([&, p] {
                for (int first; Steady::now() < end && (first = next.fetch_add(kPhotosPerProcess)) < bench::kTenThousandPhotos;) {
                    std::vector<std::string> arguments{"vipsthumbnail"};
                    for (int i = first; i < std::min(first + kPhotosPerProcess, bench::kTenThousandPhotos); ++i) {
                        char name[32];
                        std::snprintf(name, sizeof name, "IMG_%05d.jpg", i);
                        arguments.push_back((photos / name).string());
                    }
                    for (const char* option : {"-s", "512", "-o"}) arguments.emplace_back(option);
                    arguments.push_back(format);
                    const auto started = Steady::now();
                    const pid_t pid = bench::PeerTool(std::move(arguments)).discardErrors().start();
                    if (pid <= 0) return;
                    {
                        std::lock_guard lock(running);
                        pids[p] = pid;
                    }
                    // Reaped under the lock: a pid the main thread may signal is never a stranger's.
                    siginfo_t info{};
                    while (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
                    }
                    std::lock_guard lock(running);
                    const bench::PeerRun run = bench::PeerTool::waitFor(pid, started);
                    pids[p] = 0;
                    cpuMilliseconds += long(run.cpuSeconds * 1000);
                    long seen = peakKiB.load();
                    while (run.peakRSSKiB > seen && !peakKiB.compare_exchange_weak(seen, run.peakRSSKiB)) {
                    }
                }
            });
        }
        std::this_thread::sleep_until(end);
        int made = 0;
        for (const auto& entry : fs::directory_iterator(out)) made += entry.path().extension() == ".jpg";
        {
            std::lock_guard lock(running);
            for (pid_t pid : pids)
                if (pid > 0) ::kill(pid, SIGTERM);
        }
        for (auto& process : processes) process.join();
        state.SetIterationTime(kFirstSeconds);
        state.counters["thumbnails_30s"] = made;
        state.counters["cpu_s_30s"] = double(cpuMilliseconds.load()) / 1000.0;
        state.counters["peak_MiB_per_process"] = double(peakKiB.load()) / 1024.0;
        std::error_code ignored;
        fs::remove_all(out, ignored);
    }
}
BENCHMARK(BM_VipsthumbnailAtTenThousandPhotos)
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(1);

// Nothing grows there: its first 30 s give the floor.
void BM_ProgramOnEmptyFolder(benchmark::State& state) { run(state, emptyFolder(), kFirstSeconds); }
BENCHMARK(BM_ProgramOnEmptyFolder)
    ->Unit(benchmark::kSecond)
    ->UseManualTime()
    ->Iterations(1);

}  // namespace
