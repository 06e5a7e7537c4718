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
//   cells:                    cells on screen.
// `quiet` runs alone; `busy8` beside 8 busy processes (`stress-ng --cpu 8` when installed,
// else 8 spinning children of this benchmark). The machine's load average at the start of
// each benchmark is reported as `load1`.
// The binary is the one built beside this program; VANTREL_BENCH_APP=<path> measures another
// (an older build, for a before/after comparison in one sitting).
#include "Platform/Image/ImageDestination.h"
#include "support/AppBinary.h"
#include "support/BenchFiles.h"
#include "support/PeerTool.h"

#include <benchmark/benchmark.h>

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace vt;
namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

constexpr int kPhotos = 1000;
constexpr int kWidth = 1600, kHeight = 1200;
constexpr double kTimeoutSeconds = 120;
constexpr int kBusyProcesses = 8;

// The photos take a while to write: they are kept between runs of the program, keyed by
// their count and size, and only rewritten when some are missing.
const fs::path& photoFolder() {
    static const fs::path folder = [] {
        const fs::path dir = fs::temp_directory_path() / ("vt-visible-bench-" + std::to_string(kPhotos) + "x" +
                                                          std::to_string(kWidth) + "x" + std::to_string(kHeight));
        fs::create_directories(dir);
        std::mt19937 random(11);
        std::uniform_int_distribution<int> noise(-12, 12);
        for (int i = 0; i < kPhotos; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "IMG_%04d.jpg", i);
            const fs::path file = dir / name;
            if (fs::exists(file)) continue;
            auto buffer = platform::PictureBuffer::allocate(kWidth, kHeight, platform::PixelFormat::rgb8());
            for (int y = 0; y < kHeight; ++y) {
                std::uint8_t* row = buffer->row(y);
                for (int x = 0; x < kWidth; ++x) {
                    row[3 * x] = std::uint8_t(std::clamp((x + i * 13) % 256 + noise(random), 0, 255));
                    row[3 * x + 1] = std::uint8_t(std::clamp((y + i * 7) % 256 + noise(random), 0, 255));
                    row[3 * x + 2] = std::uint8_t(((x ^ y) + i) & 0xFF);
                }
            }
            const auto picture = std::move(buffer).value().freeze(platform::ColorSpace::sRGB());
            const fs::path partial = dir / (std::string(name) + ".part");
            (void)platform::ImageDestination::write(picture, partial, platform::ImageFormat::jpeg);
            // Old enough not to count as a file still arriving.
            fs::last_write_time(partial, fs::file_time_type::clock::now() - std::chrono::hours(2));
            fs::rename(partial, file);
        }
        return dir;
    }();
    return folder;
}

// A private X server for the whole run (the journeys' way of showing the real window),
// without a window manager: the program's window takes the keyboard as it is mapped.
const std::string& display() {
    static const std::string name = [] {
        for (int number = 90 + ::getpid() % 50;; ++number) {
            if (fs::exists("/tmp/.X11-unix/X" + std::to_string(number))) continue;
            const std::string candidate = ":" + std::to_string(number);
            bench::PeerTool server({"Xvfb", candidate, "-screen", "0", "1600x1000x24", "-nolisten", "tcp"});
            const pid_t pid = server.discardOutput().discardErrors().start();
            if (pid <= 0) return std::string();
            static pid_t serverPid = pid;
            std::atexit([] { bench::PeerTool::stop(serverPid); });
            const auto deadline = Steady::now() + std::chrono::seconds(20);
            while (!fs::exists("/tmp/.X11-unix/X" + std::to_string(number)) && Steady::now() < deadline)
                ::usleep(20000);
            return candidate;
        }
    }();
    return name;
}

// 8 busy processes for the life of the object.
class BusyLoad {
public:
    BusyLoad() {
        bench::PeerTool stress({"stress-ng", "--cpu", std::to_string(kBusyProcesses), "--quiet"});
        if (const pid_t pid = stress.discardOutput().discardErrors().start(); pid > 0) {
            ::usleep(200000);
            if (::waitpid(pid, nullptr, WNOHANG) == 0) {
                children_.push_back(pid);
                return;
            }
        }
        for (int i = 0; i < kBusyProcesses; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                volatile unsigned long spin = 0;
                for (;;) spin = spin + 1;
            }
            if (pid > 0) children_.push_back(pid);
        }
    }
    ~BusyLoad() {
        for (const pid_t pid : children_) bench::PeerTool::stop(pid);
    }

private:
    std::vector<pid_t> children_;
};

struct Frame {
    long long scroll = 0, cells = 0, images = 0;
};

std::optional<Frame> parseFrame(const std::string& line) {
    Frame frame;
    unsigned long long number = 0;
    long long paint = 0;
    if (std::sscanf(line.c_str(), "grid frame %llu scroll %lld cells %lld paint_us %lld images %lld", &number,
                    &frame.scroll, &frame.cells, &paint, &frame.images) != 5)
        return std::nullopt;
    return frame;
}

// The program's standard output, line by line, as it comes.
class Lines {
public:
    explicit Lines(int fd) : fd_(fd) {}
    ~Lines() { ::close(fd_); }
    // The next line, or nothing once `deadline` passed or the program ended.
    std::optional<std::string> next(Steady::time_point deadline) {
        for (;;) {
            if (const auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
            if (left <= 0) return std::nullopt;
            pollfd wait{fd_, POLLIN, 0};
            if (::poll(&wait, 1, int(left)) <= 0) continue;
            char chunk[4096];
            const ssize_t got = ::read(fd_, chunk, sizeof chunk);
            if (got <= 0) return std::nullopt;
            buffer_.append(chunk, std::size_t(got));
        }
    }

private:
    int fd_;
    std::string buffer_;
};

std::string runTool(std::vector<std::string> arguments) {
    std::string output;
    bench::PeerTool tool(std::move(arguments));
    tool.environment({"DISPLAY=" + display()}).discardErrors().onOutput([&](std::string_view piece) {
        output.append(piece);
    });
    tool.run();
    return output;
}

struct Figures {
    std::string error;
    double firstScreen = 0, firstScreenFromStart = 0, afterJump = 0;
    long long cells = 0;
};

double secondsBetween(Steady::time_point from, Steady::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// One program run on the photo folder, with a home of its own.
Figures runProgram() {
    static int runs = 0;
    const fs::path home = bench::scratchDir() / ("visible-home-" + std::to_string(++runs));
    const fs::path runtime = bench::scratchDir() / ("visible-runtime-" + std::to_string(runs));
    const fs::path config = home / ".config", data = home / ".local/share", cache = home / ".cache";
    for (const auto& d : {config, data, cache, runtime}) fs::create_directories(d);
    ::chmod(runtime.c_str(), 0700);

    Figures figures;
    bench::PeerTool app({bench::appBinary(), photoFolder().string()});
    app.discardErrors().environment({
        "HOME=" + home.string(), "XDG_CONFIG_HOME=" + config.string(), "XDG_DATA_HOME=" + data.string(),
        "XDG_CACHE_HOME=" + cache.string(), "XDG_RUNTIME_DIR=" + runtime.string(), "DISPLAY=" + display(),
        "QT_QPA_PLATFORM=xcb", "VANTREL_GRID_FRAME_LOG=1", "LANG=C.UTF-8",
        // No session bus and no network: the program stays on this machine.
        "DBUS_SESSION_BUS_ADDRESS=disabled:", "NO_AT_BRIDGE=1", "http_proxy=http://127.0.0.1:9",
        "https_proxy=http://127.0.0.1:9", "ALL_PROXY=http://127.0.0.1:9"});
    int out = -1;
    const auto start = Steady::now();
    const pid_t pid = app.start(&out);
    if (pid <= 0) {
        figures.error = "vantrel did not start";
        return figures;
    }
    {
        Lines lines(out);
        const auto deadline = start + std::chrono::duration_cast<Steady::duration>(
                                          std::chrono::duration<double>(kTimeoutSeconds));
        std::optional<Steady::time_point> window;
        // The folder's first screen: at the top, every cell with its image.
        while (auto line = lines.next(deadline)) {
            const auto frame = parseFrame(*line);
            if (!frame) continue;
            const auto now = Steady::now();
            if (!window) window = now;
            if (frame->scroll == 0 && frame->cells > 0 && frame->images == frame->cells) {
                figures.firstScreen = secondsBetween(*window, now);
                figures.firstScreenFromStart = secondsBetween(start, now);
                figures.cells = frame->cells;
                break;
            }
        }
        if (figures.cells == 0) figures.error = "the first screen did not fill";
        // The jump: the window that shows is given the key.
        std::string window_id;
        if (figures.error.empty()) {
            const std::string found = runTool({"xdotool", "search", "--sync", "--onlyvisible", "--pid",
                                               std::to_string(pid)});
            window_id = found.substr(0, found.find('\n'));
            if (window_id.empty()) figures.error = "no window to give the key to";
        }
        if (figures.error.empty()) {
            runTool({"xdotool", "windowfocus", "--sync", window_id});
            const auto pressed = Steady::now();
            runTool({"xdotool", "key", "--clearmodifiers", "ctrl+End"});
            const auto jumpDeadline = pressed + std::chrono::duration_cast<Steady::duration>(
                                                    std::chrono::duration<double>(kTimeoutSeconds));
            long long farthest = 0;
            bool filled = false;
            while (auto line = lines.next(jumpDeadline)) {
                const auto frame = parseFrame(*line);
                if (!frame) continue;
                farthest = std::max(farthest, frame->scroll);
                // Where the scroll ends, not a position passed on the way.
                if (frame->scroll > 0 && frame->scroll == farthest && frame->cells > 0 &&
                    frame->images == frame->cells) {
                    figures.afterJump = secondsBetween(pressed, Steady::now());
                    filled = true;
                    break;
                }
            }
            if (!filled) figures.error = "the screen after the jump did not fill";
        }
        bench::PeerTool::stop(pid);
    }
    std::error_code ignored;
    fs::remove_all(home, ignored);
    fs::remove_all(runtime, ignored);
    return figures;
}

double loadAverage() {
    double load = 0;
    if (FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &load) != 1) load = 0;
        std::fclose(file);
    }
    return load;
}

void run(benchmark::State& state, bool busy) {
    if (bench::appBinary().empty() || !fs::exists(bench::appBinary())) {
        state.SkipWithError("no vantrel binary (build the app, or set VANTREL_BENCH_APP)");
        return;
    }
    photoFolder();
    if (display().empty()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    state.counters["load1"] = loadAverage();
    for (auto _ : state) {
        std::optional<BusyLoad> load;
        if (busy) load.emplace();
        const Figures figures = runProgram();
        if (!figures.error.empty()) {
            state.SkipWithError(figures.error.c_str());
            return;
        }
        state.SetIterationTime(figures.firstScreen);
        state.counters["first_screen_s"] = figures.firstScreen;
        state.counters["first_screen_from_start_s"] = figures.firstScreenFromStart;
        state.counters["after_jump_s"] = figures.afterJump;
        state.counters["cells"] = double(figures.cells);
    }
}

void BM_VisibleScreen_quiet(benchmark::State& state) { run(state, false); }
void BM_VisibleScreen_busy8(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_VisibleScreen_quiet)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_VisibleScreen_busy8)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)->Repetitions(5);

}  // namespace
