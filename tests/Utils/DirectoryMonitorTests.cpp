// SPDX-License-Identifier: GPL-3.0-or-later
#include "Utils/FileMonitor/DirectoryMonitor.h"

#include "Platform/Dispatch/MainQueue.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace vt {
namespace {

namespace fs = std::filesystem;
using platform::FileSystemSource;
using platform::MainQueue;

// The watch runs on a real inotify thread: wait in real time, bounded, for a condition. The
// main queue is drained only where no queue is held, as a drain waits for all work in flight.
bool waitForWatch(const std::function<bool()>& done, bool drainMain = true) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (drainMain) MainQueue::drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void replaceWithDate(const fs::path& path, const std::string& contents, time_t seconds) {
    const fs::path temporary = path.parent_path() / (".tmp-" + path.filename().string());
    test::writeFile(temporary, contents);
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, temporary.c_str(), times, 0), 0);
    fs::rename(temporary, path);
}

// A sidecar replaced, then its folder moved away and back before the monitor's queue came
// round: the one call carries both the change and the end of the watch, and the change is
// still told, since the file is there to be read again.
TEST(DirectoryMonitorTests, AChangeHeardWithTheEndOfTheWatchIsStillReported) {
    test::TempDir dir;
    const fs::path folder = dir.path() / "Shoot";
    fs::create_directory(folder);
    const fs::path sidecar = folder / "IMG_1.xmp";
    replaceWithDate(sidecar, "<x:xmpmeta/>", 1700000000);

    std::vector<fs::path> reported;
    auto monitor = DirectoryMonitor::init(folder, "IMG_1.xmp", [&](const fs::path& url) { reported.push_back(url); });
    ASSERT_TRUE(monitor);

    // Registered after the monitor, this source is told of each batch just after it.
    std::atomic<bool> moveHeard{false};
    auto observer = FileSystemSource::watch(folder, FileSystemSource::all, platform::DispatchQueue::serial("observer"));
    ASSERT_TRUE(observer.ok());
    observer.value()->setEventHandler([&](FileSystemSource::EventMask events) {
        if (events & FileSystemSource::renamed) moveHeard = true;
    });
    observer.value()->resume();

    std::promise<void> release;
    monitor->queue->async([held = release.get_future().share()] { held.wait(); });
    replaceWithDate(sidecar, "<x:xmpmeta rating='4'/>", 1700000010);
    fs::rename(folder, dir.path() / "Moved");
    fs::rename(dir.path() / "Moved", folder);
    const bool heard = waitForWatch([&] { return moveHeard.load(); }, false);
    release.set_value();
    ASSERT_TRUE(heard);

    EXPECT_TRUE(waitForWatch([&] { return !reported.empty(); }));
    EXPECT_EQ(reported, std::vector<fs::path>{sidecar});
    EXPECT_TRUE(waitForWatch([&] {
        bool gone = false;
        monitor->queue->sync([&] { gone = monitor->isGone; });
        return gone;
    }));
    observer.value()->cancel();
}

}  // namespace
}  // namespace vt
