// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/DesktopProgram.h"

#include "Platform/Image/ImageDestination.h"
#include "support/BenchFiles.h"
#include "support/PeerTool.h"

#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string_view>
#include <system_error>
#include <tuple>

namespace vt::bench {

namespace fs = std::filesystem;

// Prepares and drives a whole desktop program for benchmarks. Photos are made in a temporary
// folder, an Xvfb server is started on first need, and the program runs there with its standard
// output on a pipe. Bytes from that pipe gather in buffer_, nextLine cuts lines from them and
// nextFrame keeps those that parse as grid frames. runDesktopBenchmark checks the binary and the
// display before it hands each pass to the caller's function. The display and the photo folder
// paths live in static storage, so they are shared by the whole process.
const fs::path& photoFolder(int count, int width, int height) {
    static std::map<std::tuple<int, int, int>, fs::path> folders;
    auto& folder = folders[{count, width, height}];
    if (!folder.empty()) return folder;
    const fs::path dir = fs::temp_directory_path() / ("vt-visible-bench-" + std::to_string(count) + "x" +
                                                      std::to_string(width) + "x" + std::to_string(height));
    fs::create_directories(dir);
    // The seed is fixed, so filling an empty folder with the same library draws the same noise
    // each time.
    std::mt19937 random(11);
    std::uniform_int_distribution<int> noise(-12, 12);
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04d.jpg", i);
        const fs::path file = dir / name;
        if (fs::exists(file)) continue;
        auto buffer = platform::PictureBuffer::allocate(width, height, platform::PixelFormat::rgb8());
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = buffer->row(y);
            for (int x = 0; x < width; ++x) {
                // The gradient wraps before the noise is added, and the clamp keeps the sum inside
                // a byte. With x = 250 and i = 1, 263 % 256 is 7; noise of -12 gives -5, stored as
                // 0 rather than wrapping to 251.
                row[3 * x] = std::uint8_t(std::clamp((x + i * 13) % 256 + noise(random), 0, 255));
                row[3 * x + 1] = std::uint8_t(std::clamp((y + i * 7) % 256 + noise(random), 0, 255));
                row[3 * x + 2] = std::uint8_t(((x ^ y) + i) & 0xFF);
            }
        }
        const auto picture = std::move(buffer).value().freeze(platform::ColorSpace::sRGB());
        // Under a name of its own (see partialFileFor), so that two programs may fill the folder at once.
        const fs::path partial = partialFileFor(file);
        // Starts out as an error, so that a failed write, which never touches ec, still leads to
        // the removal below. Only a successful rename leaves it clear.
        std::error_code ec{EIO, std::generic_category()};
        if (platform::ImageDestination::write(picture, partial, platform::ImageFormat::jpeg).ok()) {
            // Old enough not to count as a file still arriving.
            fs::last_write_time(partial, fs::file_time_type::clock::now() - std::chrono::hours(2), ec);
            // Renamed last, once content and time are both set: the final name never shows a
            // half-written photo, and the exists check above can take it as finished.
            if (!ec) fs::rename(partial, file, ec);
        }
        if (ec) fs::remove(partial, ec);
    }
    // Set only after the loop, since a non-empty path is what marks this count and size as
    // prepared for later calls.
    folder = dir;
    return folder;
}

// The static initialiser runs once, on the first call, so every caller gets the same server, and a
// failed start is remembered as an empty name rather than tried again.
const std::string& privateDisplay() {
    static const std::string name = [] {
        // Starts between 90 and 139 depending on the process id, which spreads concurrent
        // benchmarks over different numbers: pid 1234 gives 90 + 34 = 124. A number whose socket
        // file exists is passed over.
        for (int number = 90 + ::getpid() % 50;; ++number) {
            if (fs::exists("/tmp/.X11-unix/X" + std::to_string(number))) continue;
            const std::string candidate = ":" + std::to_string(number);
            PeerTool server({"Xvfb", candidate, "-screen", "0", "1600x1000x24", "-nolisten", "tcp"});
            const pid_t pid = server.discardOutput().discardErrors().start();
            if (pid <= 0) return std::string();
            // Static because the atexit handler must be a plain function pointer, so its lambda
            // cannot capture the pid.
            static pid_t serverPid = pid;
            std::atexit([] { PeerTool::stop(serverPid); });
            const auto deadline = secondsFromNow(20);
            while (!fs::exists("/tmp/.X11-unix/X" + std::to_string(number)) && Steady::now() < deadline)
                ::usleep(20000);
            return candidate;
        }
    }();
    return name;
}

// sscanf counts the fields it filled, and the first five are required. A line that stops after
// images is accepted, and the fields it lacks keep their defaults: rowPitch 0, cpuMicros and
// picturesMade -1.
std::optional<GridFrameLine> parseGridFrame(const std::string& line) {
    GridFrameLine frame;
    // Older builds write no pitch, nor processor time and pictures made.
    if (std::sscanf(line.c_str(),
                    "grid frame %lld scroll %lld cells %lld paint_us %lld images %lld pitch %lld cpu_us %lld made %lld",
                    &frame.frame, &frame.scroll, &frame.cells, &frame.paintMicros, &frame.images, &frame.rowPitch,
                    &frame.cpuMicros, &frame.picturesMade) < 5)
        return std::nullopt;
    return frame;
}

// Asking for the display starts the server if nothing has yet. The exit status is not passed on,
// so a tool that fails yields just what it printed, possibly nothing.
std::string runOnDisplay(std::vector<std::string> arguments) {
    std::string output;
    PeerTool tool(std::move(arguments));
    tool.environment({"DISPLAY=" + privateDisplay()}).discardErrors().onOutput([&](std::string_view piece) {
        output.append(piece);
    });
    tool.run();
    return output;
}

DesktopProgram::DesktopProgram(const std::string& binary, const fs::path& folder) {
    // Numbers the folders, so that objects alive at the same time in one process never share a
    // home.
    static int runs = 0;
    ++runs;
    home_ = scratchDir() / ("program-home-" + std::to_string(runs));
    runtime_ = scratchDir() / ("program-runtime-" + std::to_string(runs));
    const fs::path config = home_ / ".config", data = home_ / ".local/share", cache = home_ / ".cache";
    for (const auto& d : {config, data, cache, runtime_}) fs::create_directories(d);
    ::chmod(runtime_.c_str(), 0700);
    PeerTool app({binary, folder.string()});
    app.discardErrors().environment({
        "HOME=" + home_.string(), "XDG_CONFIG_HOME=" + config.string(), "XDG_DATA_HOME=" + data.string(),
        "XDG_CACHE_HOME=" + cache.string(), "XDG_RUNTIME_DIR=" + runtime_.string(), "DISPLAY=" + privateDisplay(),
        "QT_QPA_PLATFORM=xcb", "VANTREL_GRID_FRAME_LOG=1", "LANG=C.UTF-8",
        // No session bus and no network: the program stays on this machine.
        "DBUS_SESSION_BUS_ADDRESS=disabled:", "NO_AT_BRIDGE=1", "http_proxy=http://127.0.0.1:9",
        "https_proxy=http://127.0.0.1:9", "ALL_PROXY=http://127.0.0.1:9"});
    // Taken after the environment was built, so a first start of Xvfb is not counted, but before
    // the spawn, so the program's own loading is.
    start_ = Steady::now();
    pid_ = app.start(&out_);
}

DesktopProgram::~DesktopProgram() {
    // stop returns after the child is reaped, so the program no longer writes to its folders when
    // they are removed.
    if (pid_ > 0) PeerTool::stop(pid_);
    if (out_ >= 0) ::close(out_);
    std::error_code ignored;
    fs::remove_all(home_, ignored);
    fs::remove_all(runtime_, ignored);
}

// Lines already buffered are answered first, even past the deadline. One read may bring several:
// from "a\nb\nc" two calls return a and b, while c stays in buffer_ until its newline arrives.
std::optional<std::string> DesktopProgram::nextLine(Steady::time_point deadline) {
    if (out_ < 0) return std::nullopt;
    for (;;) {
        if (const auto end = buffer_.find('\n'); end != std::string::npos) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return line;
        }
        // Whole milliseconds, cut off: with less than one left the wait is over, which also avoids
        // spinning on a poll timeout of 0.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Steady::now()).count();
        if (left <= 0) return std::nullopt;
        pollfd wait{out_, POLLIN, 0};
        // A timeout or an interrupted wait goes round again, where the time left is worked out
        // anew.
        if (::poll(&wait, 1, int(left)) <= 0) continue;
        char chunk[4096];
        const ssize_t got = ::read(out_, chunk, sizeof chunk);
        if (got <= 0) return std::nullopt;
        buffer_.append(chunk, std::size_t(got));
    }
}

// The deadline covers the whole search, not each line, so a stream of other output cannot prolong
// it.
std::optional<GridFrameLine> DesktopProgram::nextFrame(Steady::time_point deadline) {
    while (auto line = nextLine(deadline))
        if (auto frame = parseGridFrame(*line)) return frame;
    return std::nullopt;
}

// With --sync xdotool waits until a matching window exists, so this blocks without a deadline of
// its own. Of several windows the first is taken; empty output stays empty.
std::string DesktopProgram::windowID() {
    const std::string found = runOnDisplay({"xdotool", "search", "--sync", "--onlyvisible", "--pid", std::to_string(pid_)});
    return found.substr(0, found.find('\n'));
}

void runDesktopBenchmark(benchmark::State& state, const std::string& binary, bool busy,
                         const std::function<std::string(benchmark::State&)>& iteration) {
    if (binary.empty() || !fs::exists(binary)) {
        state.SkipWithError("no vantrel binary (build the app, or set VANTREL_BENCH_APP)");
        return;
    }
    if (privateDisplay().empty()) {
        state.SkipWithError("Xvfb did not start");
        return;
    }
    for (auto _ : state) {
        // Declared inside the loop, so the load begins before the iteration and ends with each
        // pass, after load1 has been read.
        std::optional<BusyMachine> load;
        if (busy) load.emplace();
        const std::string error = iteration(state);
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
        state.counters["load1"] = loadAverage();
    }
}

Steady::time_point secondsFromNow(double seconds) {
    // Goes through a double duration so that fractions count: 0.25 becomes 250 ms, not 0.
    return Steady::now() + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(seconds));
}

double secondsBetween(Steady::time_point from, Steady::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

}  // namespace vt::bench
