// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "support/BusyMachine.h"

#include <benchmark/benchmark.h>

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vt::bench {

// What the whole-program benchmarks share: the real `vantrel` started on a folder of cold
// photos on a private X server, with a home of its own, read through its grid frame log
// (VANTREL_GRID_FRAME_LOG), driven with xdotool, beside a stated load (support/BusyMachine.h).

using Steady = std::chrono::steady_clock;

// `count` JPEGs of width x height, coloured gradients with noise, each different; written
// once and kept between runs, keyed by count and size.
const std::filesystem::path& photoFolder(int count, int width, int height);

// A private X server for the whole program (without a window manager: the program's window
// takes the keyboard as it is mapped); empty when Xvfb does not start.
const std::string& privateDisplay();

// One painted grid frame as the frame log writes it.
struct GridFrameLine {
    long long frame = 0, scroll = 0, cells = 0, paintMicros = 0, images = 0, rowPitch = 0;
    // -1: not logged by this build.
    long long cpuMicros = -1, picturesMade = -1;
    bool complete() const { return cells > 0 && images == cells; }
};
std::optional<GridFrameLine> parseGridFrame(const std::string& line);

// A tool run on the private display to its end; its standard output.
std::string runOnDisplay(std::vector<std::string> arguments);

// The program started on a folder with a fresh home and cache, on the private display,
// logging its grid frames; stopped and its home removed with the object.
class DesktopProgram {
public:
    // `binary`: the program (support/AppBinary.h picks it in the benchmark).
    DesktopProgram(const std::string& binary, const std::filesystem::path& folder);
    ~DesktopProgram();
    DesktopProgram(const DesktopProgram&) = delete;
    DesktopProgram& operator=(const DesktopProgram&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    Steady::time_point startTime() const { return start_; }
    // Where its cache folder is (XDG_CACHE_HOME).
    std::filesystem::path cacheFolder() const { return home_ / ".cache"; }
    // The next line of standard output, or nothing once `deadline` passed or the program ended.
    std::optional<std::string> nextLine(Steady::time_point deadline);
    // The next grid frame, skipping other lines.
    std::optional<GridFrameLine> nextFrame(Steady::time_point deadline);
    // The program's visible window, or empty.
    std::string windowID();

private:
    std::filesystem::path home_, runtime_;
    pid_t pid_ = -1;
    int out_ = -1;
    Steady::time_point start_;
    std::string buffer_;
};

// The body of a whole-program benchmark: skips with the reason when the program or the
// private display is missing; otherwise runs `iteration` once per benchmark iteration,
// beside 8 busy processes when `busy`, and reports the load average at its end (`load1`). `iteration`
// sets the counters and the manual time and answers an error text, empty when it measured.
void runDesktopBenchmark(benchmark::State& state, const std::string& binary, bool busy,
                         const std::function<std::string(benchmark::State&)>& iteration);

Steady::time_point secondsFromNow(double seconds);
double secondsBetween(Steady::time_point from, Steady::time_point to);

}  // namespace vt::bench
