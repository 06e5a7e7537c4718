// SPDX-License-Identifier: GPL-3.0-or-later
// Scrolling a folder of 1,000 cold 2 MP JPEGs with the mouse wheel in the real `vantrel`
// (started on the folder on a private X server with a fresh home, driven with xdotool,
// watched through its grid frame log). One program run per repetition, after the first
// screen has filled:
//   notch_fill_s:     one wheel notch at a time (six, each waiting for the last to fill):
//                     from the notch until every cell on screen shows its image (median);
//   Then the wheel turns in bursts of notches 16 ms apart, each burst after a pause of 2.5 s,
//   longer than the program holds back its fill of the open folder after a scroll, so that
//   every burst is painted while the open folder's thumbnails are being made at full pace:
//   cached_shown:     one burst up back over the rows the notches showed: the share of cells
//                     drawn with their image (1 = every cell);
//   uncached_shown:   the same for bursts of 10 notches down over 120 rows never shown;
//   fill_after_stop_s: from the last notch of those until every cell on screen shows its
//                     image;
//   made_while_turning: photos given their grid level during the bursts; fill_per_s: photos
//                     a second over the bursts and their pauses (the fill's pace meanwhile);
//   paint_ms_median, paint_ms_p95, paint_ms_max: the grid's paint time of the frames drawn
//                     while the wheel turned; frames_per_s: how many it drew a second meanwhile;
//   paint_cpu_ms_p95: the processor time of those paints (what the paint itself costs, which
//                     other processes do not stretch); pictures_p95: thumbnails filtered for
//                     one of those frames (builds that log them);
//   rows_per_notch:   rows one notch moved.
// `quiet` runs alone; `busy8` beside 8 busy processes; `load1` is the machine's load average
// at the end of each run. VANTREL_BENCH_APP=<path> measures another build (before/after in one sitting).
#include "support/AppBinary.h"
#include "support/CachedLevels.h"
#include "support/DesktopProgram.h"
#include "support/PeerTool.h"

#include <benchmark/benchmark.h>

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace vt;
using namespace vt::bench;
namespace fs = std::filesystem;

constexpr int kPhotos = 1000;
constexpr int kWidth = 1600, kHeight = 1200;
constexpr double kTimeoutSeconds = 120;
constexpr double kNotchTimeoutSeconds = 20;
constexpr int kSingleNotches = 6;
// Turning down this many rows never shown, in bursts of this many notches, a notch every 16 ms.
constexpr double kTurnRows = 120;
constexpr int kBurstNotches = 10;
constexpr int kNotchIntervalMs = 16;
// Before each burst: longer than the 2 s the program holds its fill after a scroll.
constexpr double kPauseSeconds = 2.5;
// Xvfb's wheel buttons.
constexpr const char* kWheelUp = "4";
constexpr const char* kWheelDown = "5";

struct Figures {
    std::string error;
    std::vector<double> notchFills, paints, paintCPUs, pictures;
    double cachedShown = 0, uncachedShown = 0, fillAfterStop = 0, framesPerSecond = 0, rowsPerNotch = 0;
    // Photos given their grid level while the wheel turned (the bursts, not the pauses), and
    // a second over the bursts and their pauses.
    int madeWhileTurning = 0;
    double fillPerSecond = 0;
};

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double percentile95(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, values.size() * 95 / 100)];
}

// Frames drawn while the wheel turns `notches` times, a notch every 16 ms.
struct Turn {
    std::vector<GridFrameLine> frames;
    Steady::time_point start, end;
    GridFrameLine last;
};

Turn turnWheel(DesktopProgram& app, const char* button, int notches, GridFrameLine last) {
    Turn turn;
    PeerTool wheel({"xdotool", "click", "--repeat", std::to_string(notches), "--delay",
                    std::to_string(kNotchIntervalMs), button});
    wheel.environment({"DISPLAY=" + privateDisplay()}).discardOutput().discardErrors();
    turn.start = Steady::now();
    const pid_t pid = wheel.start();
    for (;;) {
        if (auto frame = app.nextFrame(secondsFromNow(0.05))) {
            turn.frames.push_back(*frame);
            last = *frame;
        }
        if (pid <= 0 || ::waitpid(pid, nullptr, WNOHANG) != 0) break;
    }
    turn.end = Steady::now();
    turn.last = last;
    return turn;
}

// Turns the wheel in `bursts` bursts of `notches` notches each, every burst after a pause
// longer than the program holds its fill after a scroll, so that the burst's frames are
// painted while the open folder's thumbnails are being made at full pace (frames the fill's
// pictures ask for in the pause are read, not measured). Counts the photos made in the bursts.
std::vector<Turn> turnInBursts(DesktopProgram& app, const char* button, int bursts, int notches, GridFrameLine& last,
                               Figures& figures) {
    std::vector<Turn> turns;
    for (int i = 0; i < bursts; ++i) {
        const auto resumed = secondsFromNow(kPauseSeconds);
        while (auto frame = app.nextFrame(resumed)) last = *frame;
        const int before = countCachedLevels(app.cacheFolder()).photos;
        turns.push_back(turnWheel(app, button, notches, last));
        figures.madeWhileTurning += countCachedLevels(app.cacheFolder()).photos - before;
        last = turns.back().last;
    }
    return turns;
}

double shownShare(const std::vector<Turn>& bursts) {
    long long cells = 0, images = 0;
    for (const Turn& turn : bursts)
        for (const auto& frame : turn.frames) {
            cells += frame.cells;
            images += frame.images;
        }
    return cells > 0 ? double(images) / double(cells) : 0;
}

// Reads frames until the screen is complete at a scroll offset the test accepts; the time
// it was, or nothing.
std::optional<Steady::time_point> waitComplete(DesktopProgram& app, GridFrameLine& last, double timeout,
                                               const std::function<bool(long long)>& where) {
    if (last.complete() && where(last.scroll)) return Steady::now();
    const auto deadline = secondsFromNow(timeout);
    while (auto frame = app.nextFrame(deadline)) {
        last = *frame;
        if (frame->complete() && where(frame->scroll)) return Steady::now();
    }
    return std::nullopt;
}

Figures runProgram() {
    Figures figures;
    DesktopProgram app(appBinary(), photoFolder(kPhotos, kWidth, kHeight));
    if (!app.started()) {
        figures.error = "vantrel did not start";
        return figures;
    }
    GridFrameLine last;
    if (!waitComplete(app, last, kTimeoutSeconds, [](long long scroll) { return scroll == 0; })) {
        figures.error = "the first screen did not fill";
        return figures;
    }
    const std::string window = app.windowID();
    if (window.empty()) {
        figures.error = "no window";
        return figures;
    }
    // The pointer over the grid, which fills the window right of its sidebar.
    runOnDisplay({"xdotool", "windowfocus", "--sync", window});
    runOnDisplay({"xdotool", "mousemove", "--window", window, "--sync", "900", "500"});

    for (int i = 0; i < kSingleNotches; ++i) {
        const long long before = last.scroll;
        const auto notched = Steady::now();
        runOnDisplay({"xdotool", "click", kWheelDown});
        const auto filled =
            waitComplete(app, last, kNotchTimeoutSeconds, [&](long long scroll) { return scroll > before; });
        if (!filled) {
            figures.error = "a wheel notch did not move the grid, or the cells it showed did not fill";
            return figures;
        }
        figures.notchFills.push_back(secondsBetween(notched, *filled));
    }
    // Builds before the frame log gave the pitch: the default cell side, 280 points and 12 of gutter.
    const double pitch = last.rowPitch > 0 ? double(last.rowPitch) : 292;
    figures.rowsPerNotch = double(last.scroll) / kSingleNotches / pitch;

    // Back to the top over the rows the notches showed, then down over rows never shown, in
    // bursts, each after a pause in which the open folder's fill runs at full pace again.
    const auto turningStarted = Steady::now();
    const CachedLevels beforeTurning = countCachedLevels(app.cacheFolder());
    const std::vector<Turn> back = turnInBursts(app, kWheelUp, 1, kSingleNotches, last, figures);
    figures.cachedShown = shownShare(back);
    const int downNotches = int(std::ceil(kTurnRows / std::max(figures.rowsPerNotch, 0.01)));
    const int downBursts = (downNotches + kBurstNotches - 1) / kBurstNotches;
    const std::vector<Turn> down = turnInBursts(app, kWheelDown, downBursts, kBurstNotches, last, figures);
    figures.uncachedShown = shownShare(down);
    figures.fillPerSecond = double(countCachedLevels(app.cacheFolder()).photos - beforeTurning.photos) /
                            secondsBetween(turningStarted, down.back().end);
    const auto filled = waitComplete(app, last, kTimeoutSeconds, [](long long) { return true; });
    if (!filled) {
        figures.error = "the screen did not fill after the wheel stopped";
        return figures;
    }
    figures.fillAfterStop = secondsBetween(down.back().end, *filled);

    double turning = 0;
    std::size_t frames = 0;
    std::vector<const Turn*> turns;
    for (const auto* bursts : {&back, &down})
        for (const Turn& turn : *bursts) turns.push_back(&turn);
    for (const Turn* turn : turns) {
        for (const auto& frame : turn->frames) {
            figures.paints.push_back(double(frame.paintMicros) / 1000);
            if (frame.cpuMicros >= 0) figures.paintCPUs.push_back(double(frame.cpuMicros) / 1000);
            if (frame.picturesMade >= 0) figures.pictures.push_back(double(frame.picturesMade));
        }
        turning += secondsBetween(turn->start, turn->end);
        frames += turn->frames.size();
    }
    figures.framesPerSecond = turning > 0 ? double(frames) / turning : 0;
    return figures;
}

void run(benchmark::State& state, bool busy) {
    photoFolder(kPhotos, kWidth, kHeight);
    runDesktopBenchmark(state, appBinary(), busy, [](benchmark::State& state) {
        const Figures figures = runProgram();
        if (!figures.error.empty()) return figures.error;
        const double notchFill = median(figures.notchFills);
        state.SetIterationTime(notchFill);
        state.counters["notch_fill_s"] = notchFill;
        state.counters["cached_shown"] = figures.cachedShown;
        state.counters["uncached_shown"] = figures.uncachedShown;
        state.counters["fill_after_stop_s"] = figures.fillAfterStop;
        state.counters["paint_ms_median"] = median(figures.paints);
        state.counters["paint_ms_p95"] = percentile95(figures.paints);
        state.counters["paint_ms_max"] =
            figures.paints.empty() ? 0 : *std::max_element(figures.paints.begin(), figures.paints.end());
        state.counters["frames_per_s"] = figures.framesPerSecond;
        state.counters["paint_cpu_ms_p95"] = percentile95(figures.paintCPUs);
        state.counters["pictures_p95"] = percentile95(figures.pictures);
        state.counters["rows_per_notch"] = figures.rowsPerNotch;
        state.counters["made_while_turning"] = figures.madeWhileTurning;
        state.counters["fill_per_s"] = figures.fillPerSecond;
        return std::string();
    });
}

void BM_GridScroll_quiet(benchmark::State& state) { run(state, false); }
void BM_GridScroll_busy8(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_GridScroll_quiet)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_GridScroll_busy8)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(3);

}  // namespace
