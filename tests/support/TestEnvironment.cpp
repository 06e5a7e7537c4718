// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/TestEnvironment.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "Platform/Dispatch/MainQueue.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace vt::test {

namespace fs = std::filesystem;

// Gives tests scratch folders, a clock they move by hand, and file helpers. Folders come from
// environment variables, with a fallback when one is unset, and TempDir builds its own below the
// scratch root. ManualClockScope replaces the clock of the whole process, and its advance goes
// through the main queue so that due work runs as time moves.
fs::path scratchRoot() {
    const char* root = std::getenv("VANTREL_TEST_SCRATCH");
    return root ? fs::path(root) : fs::temp_directory_path();
}

TempDir::TempDir() {
    static std::atomic<int> counter{0};
    // Process 1234 gets tmp-1234-0, then tmp-1234-1; what an earlier process with the same id left
    // there is removed first.
    path_ = scratchRoot() / ("tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::remove_all(path_);
    fs::create_directories(path_);
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

ManualClockScope::ManualClockScope() : clock_(std::make_shared<platform::ManualClock>()) {
    platform::Clock::install(clock_);
}

ManualClockScope::~ManualClockScope() {
    // Work still queued runs here under the manual clock, before null ends its use.
    platform::MainQueue::drain();
    platform::Clock::install(nullptr);
}

void ManualClockScope::advance(double seconds) {
    platform::MainQueue::advanceAndDrain(platform::Duration(seconds));
}

fs::path fixturesDir() {
    const char* dir = std::getenv("VANTREL_FIXTURES");
    return dir ? fs::path(dir) : fs::path("../shared/fixtures");
}

void writeFile(const fs::path& path, const std::string& contents) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
}

std::string readFile(const fs::path& path) {
    // A file that cannot be opened reads as an empty string, just like an empty file.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void setModificationDate(const std::filesystem::path& file, std::chrono::system_clock::time_point date) {
    const auto since = date.time_since_epoch();
    // Rounding down keeps the nanoseconds from going negative before 1970: -0.25 s becomes -1 s
    // and 750,000,000 ns.
    const auto whole = std::chrono::floor<std::chrono::seconds>(since);
    const timespec time{static_cast<time_t>(whole.count()),
                        static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(since - whole).count())};
    const timespec times[2] = {time, time};
    ::utimensat(AT_FDCWD, file.c_str(), times, 0);
}

std::size_t inotifyWatchCount() {
    std::size_t watches = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // A descriptor that cannot be read gives an empty path and is skipped.
        if (std::filesystem::read_symlink(entry.path(), error).string() != "anon_inode:inotify") continue;
        std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
        // The kernel lists one such line per watch, so instances with 3 and 1 watches give 4.
        for (std::string line; std::getline(info, line);)
            if (line.rfind("inotify wd:", 0) == 0) ++watches;
    }
    return watches;
}

}  // namespace vt::test
