// SPDX-License-Identifier: GPL-3.0-or-later
// How long the visible screen stays incomplete when a photographer opens a folder of 1,000
// cold 2 MP JPEGs: the real `vantrel` binary started on the folder (`vantrel <folder>`) on a
// private X server, with a fresh home and cache folder each run, watched through the grid's
// frame log (VANTREL_GRID_FRAME_LOG: each painted frame, its cells and the cells showing
// their image). One program run per repetition; the figures, in seconds (read the medians):
//   first_screen_s:           from the window's first frame until every cell on screen shows
//                             its image (the manual time);
//   first_screen_from_start_s: the same from the program's start;
//   after_jump_s:             the first screen complete, Ctrl+End scrolls to the end of the
//                             folder; from the key until every cell there shows its image;
//   cells:                    cells on screen;
//   peer_s:                   the peer in the same run, beside the same load: `vipsthumbnail`
//                             (libvips-tools) writing the level the first screen showed, as
//                             JPEG (`-o %s.jpg[Q=85]`), of as many photos as there were cells,
//                             on 8 processes, one photo a run;
//   level_shown:              that level's long edge (the size most level files in the cache
//                             had just after the first screen);
//   ratio:                    first_screen_s over peer_s.
// `quiet` runs alone; `busy8` beside 8 busy processes (support/BusyMachine.h). The machine's
// load average at the end of each run is reported as `load1`.
// The binary is the one built beside this program; VANTREL_BENCH_APP=<path> measures another
// (an older build, for a before/after comparison in one sitting).
#include "support/AppBinary.h"
#include "support/DesktopProgram.h"
#include "support/BenchFiles.h"
#include "support/HeicPeer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace vt;
using namespace vt::bench;
namespace fs = std::filesystem;

constexpr int kPhotos = 1000;
constexpr int kWidth = 1600, kHeight = 1200;
constexpr double kTimeoutSeconds = 120;

struct Figures {
    std::string error;
    double firstScreen = 0, firstScreenFromStart = 0, afterJump = 0;
    long long cells = 0;
    int edge = 0;  // of the level the first screen showed
};

// The size most level files under a cache folder have (named <edge>[variant].heic): the one the
// screen shows; 0 before there is any.
int shownLevelEdge(const fs::path& cacheFolder) {
    std::map<int, int> files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(cacheFolder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (it->path().extension() != ".heic" || name.empty() || !std::isdigit(static_cast<unsigned char>(name[0])))
            continue;
        ++files[std::stoi(name)];
    }
    int edge = 0;
    for (const auto& [size, count] : files)
        if (edge == 0 || count > files[edge]) edge = size;
    return edge;
}

// The peer's first screen: the same level of as many photos, the first in name order.
vt::bench::PoolRun peerFirstScreen(long long cells, int edge) {
    const fs::path& folder = photoFolder(kPhotos, kWidth, kHeight);
    std::vector<fs::path> photos;
    for (int i = 0; i < kPhotos && i < cells; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04d.jpg", i);
        photos.push_back(folder / name);
    }
    const fs::path out = vt::bench::freshFolder("vips");
    const auto run =
        vt::bench::runOnProcesses(vt::bench::levelRuns(photos, {edge}, 1, out, vt::bench::PeerFormat::jpeg), vt::bench::BusyMachine::kProcesses);
    std::error_code ignored;
    fs::remove_all(out, ignored);
    return run;
}

// One program run on the photo folder, with a home of its own.
Figures runProgram() {
    Figures figures;
    DesktopProgram app(appBinary(), photoFolder(kPhotos, kWidth, kHeight));
    if (!app.started()) {
        figures.error = "vantrel did not start";
        return figures;
    }
    const auto deadline = app.startTime() + std::chrono::duration_cast<Steady::duration>(
                                                std::chrono::duration<double>(kTimeoutSeconds));
    std::optional<Steady::time_point> window;
    // The folder's first screen: at the top, every cell with its image.
    while (auto frame = app.nextFrame(deadline)) {
        const auto now = Steady::now();
        if (!window) window = now;
        if (frame->scroll == 0 && frame->complete()) {
            figures.firstScreen = secondsBetween(*window, now);
            figures.firstScreenFromStart = secondsBetween(app.startTime(), now);
            figures.cells = frame->cells;
            break;
        }
    }
    if (figures.cells == 0) figures.error = "the first screen did not fill";
    // The level it showed: its files land in the cache folder just after they are drawn.
    while (figures.error.empty() && figures.edge == 0 && Steady::now() < deadline) {
        figures.edge = shownLevelEdge(app.cacheFolder());
        if (figures.edge == 0) app.nextLine(secondsFromNow(0.05));
    }
    if (figures.error.empty() && figures.edge == 0) figures.error = "no level in the cache after the first screen";
    // The jump: the window that shows is given the key.
    std::string window_id;
    if (figures.error.empty()) {
        window_id = app.windowID();
        if (window_id.empty()) figures.error = "no window to give the key to";
    }
    if (figures.error.empty()) {
        runOnDisplay({"xdotool", "windowfocus", "--sync", window_id});
        const auto pressed = Steady::now();
        runOnDisplay({"xdotool", "key", "--clearmodifiers", "ctrl+End"});
        const auto jumpDeadline = secondsFromNow(kTimeoutSeconds);
        long long farthest = 0;
        bool filled = false;
        int frames = 0;
        GridFrameLine last;
        while (auto frame = app.nextFrame(jumpDeadline)) {
            ++frames;
            last = *frame;
            farthest = std::max(farthest, frame->scroll);
            // Where the scroll ends, not a position passed on the way.
            if (frame->scroll > 0 && frame->scroll == farthest && frame->complete()) {
                figures.afterJump = secondsBetween(pressed, Steady::now());
                filled = true;
                break;
            }
        }
        // What the grid last showed says whether the key went astray, the scroll stopped short
        // or cells stayed empty.
        if (!filled)
            figures.error = "the screen after the jump did not fill: " + std::to_string(frames) +
                            " frames after the key, the farthest at " + std::to_string(farthest) + ", the last at " +
                            std::to_string(last.scroll) + " with " + std::to_string(last.images) + " of " +
                            std::to_string(last.cells) + " cells showing their image";
    }
    return figures;
}

void run(benchmark::State& state, bool busy) {
    if (!vipsthumbnailInstalled()) {
        state.SkipWithError("vipsthumbnail is not installed (scripts/install-deps --bench)");
        return;
    }
    photoFolder(kPhotos, kWidth, kHeight);
    runDesktopBenchmark(state, appBinary(), busy, [](benchmark::State& state) {
        const Figures figures = runProgram();
        if (!figures.error.empty()) return figures.error;
        const PoolRun peer = peerFirstScreen(figures.cells, figures.edge);
        if (!peer.succeeded) return std::string("vipsthumbnail failed");
        state.SetIterationTime(figures.firstScreen);
        state.counters["peer_s"] = peer.wallSeconds;
        state.counters["ratio"] = figures.firstScreen / peer.wallSeconds;
        state.counters["level_shown"] = double(figures.edge);
        state.counters["first_screen_s"] = figures.firstScreen;
        state.counters["first_screen_from_start_s"] = figures.firstScreenFromStart;
        state.counters["after_jump_s"] = figures.afterJump;
        state.counters["cells"] = double(figures.cells);
        return std::string();
    });
}

void BM_VisibleScreen_quiet(benchmark::State& state) { run(state, false); }
void BM_VisibleScreen_busy8(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_VisibleScreen_quiet)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_VisibleScreen_busy8)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(5);

}  // namespace
