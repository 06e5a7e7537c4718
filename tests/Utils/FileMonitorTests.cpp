// SPDX-License-Identifier: GPL-3.0-or-later
#include "Utils/FileMonitor/FileMonitor.h"

#include "Platform/Dispatch/MainQueue.h"
#include "support/LoopDisk.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace vt {
namespace {

namespace fs = std::filesystem;
using platform::MainQueue;

constexpr time_t kBase = 1700000000;

// The watcher runs on a real inotify thread: wait in real time, bounded, for a condition.
bool waitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        MainQueue::drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void setModified(const fs::path& path, time_t seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Written beside the target and moved over it, as sidecar writers do: a new file, complete
// when it appears. (A file created empty and filled afterwards is rightly reported again
// once it has grown.)
void replaceFile(const fs::path& path, const std::string& contents, time_t modified) {
    const fs::path temporary = path.parent_path() / (".tmp-" + path.filename().string());
    test::writeFile(temporary, contents);
    setModified(temporary, modified);
    fs::rename(temporary, path);
}

// Written in place: the same file, and no change of the folder's entries.
void rewriteInPlace(const fs::path& path, const std::string& contents, time_t modified) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << contents;
    }
    setModified(path, modified);
}

bool folderDescriptorOpen(const fs::path& folder) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
        std::error_code linkError;
        if (fs::read_symlink(entry.path(), linkError) == folder) return true;
    }
    return false;
}

class FileMonitorTests : public ::testing::Test {
protected:
    void SetUp() override {
        monitor = FileMonitor::create();
        for (const char* name : {"MultiResolutionCache", "LibrarySync"}) {
            monitor->subscribe(name, [this, name](const fs::path& url) {
                EXPECT_TRUE(MainQueue::isMainThread());
                reports.push_back(std::string(name) + " " + url.filename().string());
            });
        }
    }

    void TearDown() override {
        monitor->stopAll();
        MainQueue::drain();
    }

    // Makes the folder change by creating a fresh watched file and waits for its report.
    // Every earlier change has been examined by then, and this change examines every watched
    // file once more, so the reports returned (sentinels left out) are all that is due.
    std::vector<std::string> reportsAfterNextFolderChange() {
        const std::string sentinel = "sentinel-" + std::to_string(sentinels++);
        EXPECT_TRUE(monitor->watch(dir / sentinel));
        replaceFile(dir / sentinel, "s", kBase);
        const std::string last = "LibrarySync " + sentinel;
        EXPECT_TRUE(waitUntil([&] { return std::find(reports.begin(), reports.end(), last) != reports.end(); }));
        MainQueue::drain();
        monitor->unwatch(dir / sentinel);
        std::vector<std::string> due;
        for (const auto& r : reports)
            if (r.find("sentinel-") == std::string::npos) due.push_back(r);
        reports.clear();
        return due;
    }

    test::TempDir dir;
    std::shared_ptr<FileMonitor> monitor;
    std::vector<std::string> reports;
    int sentinels = 0;
};

using Reports = std::vector<std::string>;

TEST_F(FileMonitorTests, ReportsNewAndChangedFilesToEverySubscriberInOrder) {
    const fs::path sidecar = dir / "a.xmp";
    ASSERT_TRUE(monitor->watch(sidecar));  // not there yet
    EXPECT_TRUE(monitor->watch(dir / "b.jpg"));
    EXPECT_TRUE(monitor->watch(dir / "c.jpg"));
    const Reports both = {"MultiResolutionCache a.xmp", "LibrarySync a.xmp"};

    replaceFile(sidecar, "one", kBase);
    EXPECT_EQ(reportsAfterNextFolderChange(), both);

    // Two watched files appearing together are each reported once.
    replaceFile(dir / "b.jpg", "b", kBase);
    replaceFile(dir / "c.jpg", "c", kBase);
    auto due = reportsAfterNextFolderChange();
    std::sort(due.begin(), due.end());
    EXPECT_EQ(due, (Reports{"LibrarySync b.jpg", "LibrarySync c.jpg", "MultiResolutionCache b.jpg",
                            "MultiResolutionCache c.jpg"}));

    const struct {
        const char* what;
        std::function<void()> change;
        bool reported;
    } cases[] = {
        {"replaced with a later date", [&] { replaceFile(sidecar, "two", kBase + 5); }, true},
        // FAT and exFAT keep 2 s times: a rewrite in the same second has the same date.
        {"replaced in the same second, same size", [&] { replaceFile(sidecar, "six", kBase + 5); }, true},
        {"rewritten in place in the same second, other size",
         [&] { rewriteInPlace(sidecar, "seven", kBase + 5); }, true},
        {"rewritten in place, same size and date", [&] { rewriteInPlace(sidecar, "SEVEN", kBase + 5); }, false},
        {"touched to an earlier date", [&] { setModified(sidecar, kBase); }, false},
        // Still earlier than the date recorded before the step back.
        {"touched forward, still earlier than recorded", [&] { setModified(sidecar, kBase + 4); }, false},
        {"touched to a later date", [&] { setModified(sidecar, kBase + 9); }, true},
        {"unwatched file created", [&] { test::writeFile(dir / "other.jpg", "o"); }, false},
        {"deleted", [&] { fs::remove(sidecar); }, false},
        {"created again with a later date", [&] { replaceFile(sidecar, "back", kBase + 20); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        EXPECT_EQ(reportsAfterNextFolderChange(), c.reported ? both : Reports{});
    }
}

// Each change is awaited on its own, with no later change of the folder to reveal it: the
// folder's own event must be the one that reports it.
TEST_F(FileMonitorTests, EachKindOfFolderChangeReachesTheSubscribersByItself) {
    const fs::path image = dir / "a.jpg";
    ASSERT_TRUE(monitor->watch(image));
    fs::create_directories(dir / "elsewhere");
    const Reports both = {"MultiResolutionCache a.jpg", "LibrarySync a.jpg"};
    const struct {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        {"created in place", [&] { test::writeFile(image, "new"); }},
        {"deleted, then written anew in place", [&] {
             fs::remove(image);
             test::writeFile(image, "again, longer");
         }},
        {"moved in from another folder", [&] {
             fs::remove(image);
             test::writeFile(dir / "elsewhere" / "a.jpg", "moved");
             setModified(dir / "elsewhere" / "a.jpg", ::time(nullptr) + 1000);  // later than the file it replaces
             fs::rename(dir / "elsewhere" / "a.jpg", image);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.change();
        EXPECT_TRUE(waitUntil([&] { return reports.size() >= both.size(); }));
        // A write that lands in two folder events (the file made, then filled) is a second
        // real change and may be told again; what counts is that each subscriber hears of it.
        const std::set<std::string> heard(reports.begin(), reports.end());
        EXPECT_EQ(heard, std::set<std::string>(both.begin(), both.end()));
        reports.clear();
    }
}

TEST_F(FileMonitorTests, WatchIsPerNameAndTheLastUnwatchEndsTheFolderMonitor) {
    const fs::path image = dir / "a.jpg";
    EXPECT_TRUE(monitor->watch(image));
    EXPECT_FALSE(monitor->watch(image));
    EXPECT_TRUE(monitor->watch(dir / "b.jpg"));
    EXPECT_EQ(monitor->directoryMonitorCountForTesting(), 1u);

    // There is no count per file: one unwatch ends it.
    monitor->unwatch(image);
    test::writeFile(image, "a");
    EXPECT_EQ(reportsAfterNextFolderChange(), Reports{});
    EXPECT_EQ(monitor->directoryMonitorCountForTesting(), 1u);

    monitor->unwatch(dir / "b.jpg");
    monitor->unwatch(dir / "never-watched.jpg");
    EXPECT_EQ(monitor->directoryMonitorCountForTesting(), 0u);
    MainQueue::drain();
    EXPECT_FALSE(folderDescriptorOpen(dir.path()));

    EXPECT_FALSE(monitor->watch(dir / "missing" / "a.jpg"));
    EXPECT_EQ(monitor->directoryMonitorCountForTesting(), 0u);
}

TEST_F(FileMonitorTests, StopAllEndsEveryFolderMonitor) {
    fs::create_directories(dir / "sub");
    EXPECT_TRUE(monitor->watch(dir / "a.jpg"));
    EXPECT_TRUE(monitor->watch(dir / "sub" / "b.jpg"));
    EXPECT_EQ(monitor->directoryMonitorCountForTesting(), 2u);

    monitor->stopAll();
    EXPECT_EQ(monitor->directoryMonitorCountForTesting(), 0u);
    MainQueue::drain();
    EXPECT_FALSE(folderDescriptorOpen(dir.path()));
    EXPECT_FALSE(folderDescriptorOpen(dir / "sub"));

    // Watching starts afresh.
    EXPECT_TRUE(monitor->watch(dir / "a.jpg"));
    replaceFile(dir / "a.jpg", "a", kBase);
    EXPECT_EQ(reportsAfterNextFolderChange(), (Reports{"MultiResolutionCache a.jpg", "LibrarySync a.jpg"}));
}

// The kernel drops a folder's watch when the folder goes (IN_DELETE_SELF, then IN_IGNORED):
// a folder made again at the same path is another folder to it. The monitor that lost its
// watch is replaced when the folder is watched again, and goes on watching its names.
TEST_F(FileMonitorTests, AFolderRemovedAndMadeAgainIsWatchedAgain) {
    const fs::path folder = dir / "Shoot";
    fs::create_directories(folder);
    ASSERT_TRUE(monitor->watch(folder / "a.jpg"));
    ASSERT_TRUE(monitor->watch(folder / "a.xmp"));

    fs::remove_all(folder);
    ASSERT_TRUE(waitUntil([&] { return monitor->endedMonitorCountForTesting() == 1; }));
    // Not back yet: nothing to watch, and the ended monitor waits with its names.
    EXPECT_FALSE(monitor->watch(folder / "a.jpg"));
    EXPECT_EQ(monitor->directoryMonitorCountForTesting(), 1u);

    fs::create_directories(folder);
    EXPECT_TRUE(monitor->watch(folder / "a.jpg"));  // a new folder monitor
    EXPECT_EQ(monitor->endedMonitorCountForTesting(), 0u);
    EXPECT_EQ(monitor->directoryMonitorCountForTesting(), 1u);
    // The sidecar, watched only before, is heard through the new watch.
    replaceFile(folder / "a.xmp", "develop", kBase);
    EXPECT_TRUE(waitUntil([&] { return reports.size() >= 2; }));
    EXPECT_EQ(reports, (Reports{"MultiResolutionCache a.xmp", "LibrarySync a.xmp"}));
}

// An ejected disk: the kernel tells every watch on it of the unmount (IN_UNMOUNT, then
// IN_IGNORED). Put back, its folders are watched anew and a sidecar another program writes
// there is reported.
TEST_F(FileMonitorTests, AFolderOnADiskEjectedAndPutBackIsWatchedAgain) {
    test::LoopDisk disk;
    if (!disk.unavailable().empty()) GTEST_SKIP() << "no loop mount here: " << disk.unavailable();
    const fs::path folder = disk.mountPoint() / "DCIM" / "100SHOOT";
    fs::create_directories(folder);
    test::writeFile(folder / "a.jpg", "jpeg");
    replaceFile(folder / "a.xmp", "first", kBase);
    ASSERT_TRUE(monitor->watch(folder / "a.jpg"));
    ASSERT_TRUE(monitor->watch(folder / "a.xmp"));

    ASSERT_EQ(disk.unmount(), 0) << "the monitor kept the disk busy";
    ASSERT_TRUE(waitUntil([&] { return monitor->endedMonitorCountForTesting() == 1; }));
    // Meanwhile the empty mount point is not watched: the disk would come back over the watch.
    EXPECT_FALSE(monitor->watch(disk.mountPoint() / "b.jpg"));
    EXPECT_EQ(monitor->directoryMonitorCountForTesting(), 1u);
    ASSERT_TRUE(disk.mount());

    EXPECT_TRUE(monitor->watch(folder / "a.jpg"));  // a new folder monitor
    replaceFile(folder / "a.xmp", "second", kBase + 60);
    EXPECT_TRUE(waitUntil([&] { return reports.size() >= 2; }));
    EXPECT_EQ(reports, (Reports{"MultiResolutionCache a.xmp", "LibrarySync a.xmp"}));
    monitor->stopAll();  // before the disk goes
}

TEST_F(FileMonitorTests, FoldersTheBrowserLeftAreReleasedAndTheShownOnesKept) {
    for (const char* folder : {"A", "A/sub", "A/shown", "A/shown/deeper", "A-other", "B"}) {
        fs::create_directories(dir / folder);
        ASSERT_TRUE(monitor->watch(dir / folder / "a.jpg", FileMonitor::Holder::browser));
    }
    const std::size_t watchesBefore = test::inotifyWatchCount();
    EXPECT_EQ(monitor->releaseFolders(dir / "A", dir / "A" / "shown"), 2u);  // A and A/sub
    EXPECT_EQ(monitor->directoryMonitorCountForTesting(), 4u);
    EXPECT_EQ(test::inotifyWatchCount(), watchesBefore - 2);

    // A released folder tells nothing more; a kept one still does.
    replaceFile(dir / "A" / "sub" / "a.jpg", "x", kBase);
    replaceFile(dir / "A" / "shown" / "deeper" / "a.jpg", "x", kBase);
    EXPECT_TRUE(waitUntil([&] { return reports.size() >= 2; }));
    EXPECT_EQ(reportsAfterNextFolderChange(), (Reports{"MultiResolutionCache a.jpg", "LibrarySync a.jpg"}));

    // Leaving for nothing shown releases the whole tree left.
    EXPECT_EQ(monitor->releaseFolders(dir / "A", fs::path()), 2u);
    EXPECT_EQ(monitor->directoryMonitorCountForTesting(), 2u);  // A-other and B
}

// A favourite's preview photo or a level the sync waits for is watched for its own sake: the
// browser leaving its folder takes only the browser's watches away.
TEST_F(FileMonitorTests, LeavingAFolderKeepsTheWatchesMadeForOtherReasons) {
    using Holder = FileMonitor::Holder;
    fs::create_directories(dir / "A" / "sub");
    fs::create_directories(dir / "A" / "browsed");
    ASSERT_TRUE(monitor->watch(dir / "A" / "favourite.jpg"));
    ASSERT_TRUE(monitor->watch(dir / "A" / "shown.jpg", Holder::browser));
    ASSERT_TRUE(monitor->watch(dir / "A" / "both.jpg", Holder::browser));
    EXPECT_FALSE(monitor->watch(dir / "A" / "both.jpg", Holder::other));
    ASSERT_TRUE(monitor->watch(dir / "A" / "sub" / "syncing.jpg"));
    ASSERT_TRUE(monitor->watch(dir / "A" / "browsed" / "a.jpg", Holder::browser));
    EXPECT_EQ(monitor->releaseFolders(dir / "A", fs::path()), 1u);  // A/browsed only
    EXPECT_EQ(monitor->directoryMonitorCountForTesting(), 2u);

    for (const char* name : {"A/favourite.jpg", "A/shown.jpg", "A/both.jpg", "A/sub/syncing.jpg", "A/browsed/a.jpg"})
        replaceFile(dir / name, "x", kBase);
    auto due = reportsAfterNextFolderChange();
    std::sort(due.begin(), due.end());
    EXPECT_EQ(due, (Reports{"LibrarySync both.jpg", "LibrarySync favourite.jpg", "LibrarySync syncing.jpg",
                            "MultiResolutionCache both.jpg", "MultiResolutionCache favourite.jpg",
                            "MultiResolutionCache syncing.jpg"}));

    // A browser pass the user has left behind watches nothing.
    EXPECT_FALSE(monitor->watch(dir / "A" / "late.jpg", Holder::browser, [] { return false; }));
    replaceFile(dir / "A" / "late.jpg", "x", kBase);
    EXPECT_EQ(reportsAfterNextFolderChange(), Reports{});
}

// The program's own rewrite of a photo (a turn) is not reported, and afterwards the photo is
// watched for whoever held it before, no more.
TEST_F(FileMonitorTests, ASuspendedWatchComesBackForItsHolders) {
    using Holder = FileMonitor::Holder;
    fs::create_directories(dir / "A");
    ASSERT_TRUE(monitor->watch(dir / "A" / "kept.jpg"));
    ASSERT_TRUE(monitor->watch(dir / "A" / "browsed.jpg", Holder::browser));
    for (const char* name : {"kept.jpg", "browsed.jpg", "never.jpg"}) monitor->suspend(dir / "A" / name);
    for (const char* name : {"kept.jpg", "browsed.jpg"}) replaceFile(dir / "A" / name, "turned", kBase);
    for (const char* name : {"kept.jpg", "browsed.jpg", "never.jpg"}) monitor->resume(dir / "A" / name);
    EXPECT_EQ(reportsAfterNextFolderChange(), Reports{});

    EXPECT_EQ(monitor->releaseFolders(dir / "A", fs::path()), 0u);
    for (const char* name : {"kept.jpg", "browsed.jpg", "never.jpg"}) replaceFile(dir / "A" / name, "again", kBase + 9);
    EXPECT_EQ(reportsAfterNextFolderChange(), (Reports{"MultiResolutionCache kept.jpg", "LibrarySync kept.jpg"}));
}

TEST(FileMonitorSubscriberTests, SubscribingAgainReplacesTheHandlerInItsPlace) {
    auto monitor = FileMonitor::create();
    std::vector<std::string> calls;
    monitor->subscribe("MultiResolutionCache", [&](const fs::path&) { calls.push_back("old cache"); });
    monitor->subscribe("LibrarySync", [&](const fs::path& url) { calls.push_back("sync " + url.string()); });
    monitor->subscribe("MultiResolutionCache", [&](const fs::path& url) { calls.push_back("cache " + url.string()); });

    monitor->notifySubscribers("/photos/a.jpg");
    EXPECT_EQ(calls, (std::vector<std::string>{"cache /photos/a.jpg", "sync /photos/a.jpg"}));
}

}  // namespace
}  // namespace vt
