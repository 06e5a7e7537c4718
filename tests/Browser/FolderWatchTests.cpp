// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Filters/FilterState.h"
#include "FolderModelFixture.h"
#include "Platform/Dispatch/DelayScheduler.h"
#include "Platform/Notifications/NotificationCenter.h"
#include "Platform/Volumes/MountTable.h"
#include "support/LoopDisk.h"

#include <algorithm>
#include <chrono>
#include <thread>


using namespace vt;
using platform::MainQueue;
namespace fs = std::filesystem;

namespace {

using FolderWatchTest = test::FolderModelTest;

bool lists(const FolderManager& model, const std::string& name) {
    const auto& items = const_cast<FolderManager&>(model).currentItems().get();
    return std::any_of(items.begin(), items.end(), [&](const BrowserItem& item) {
        return item.isImage() && item.imageFile()->url().filename() == name;
    });
}

// Waits, for at most a few seconds of real time, until the watch has scheduled its refresh
// on the manual clock: the kernel delivers file events on its own schedule.
bool waitForScheduledRefresh(platform::ManualClock& clock) {
    const auto expected = clock.uptime() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                               platform::Duration(FolderManager::watchRefreshDelaySeconds));
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < giveUp) {
        MainQueue::drain();
        const auto next = platform::detail::DelayScheduler::shared().nextDeadline(&clock);
        if (next && *next == expected) return true;
        std::this_thread::yield();
    }
    return false;
}

}  // namespace

TEST_F(FolderWatchTest, ANewFileIsListedHalfASecondAfterItAppears) {
    test::ManualClockScope clock;
    // Each listing ends in a rebuild of the filter rows, whose delayed end would otherwise be
    // the next deadline on the clock.
    auto settle = [&] { clock.advance(FilterState::updatingResetDelaySeconds); };
    const auto folder = makeFolder("Watched", {"a.jpg"});
    open(folder);
    settle();
    ASSERT_TRUE(model->isMonitoringDirectory());
    const auto scans = model->scanCounter();

    test::writeFile(folder / "new.jpg", "x");
    ASSERT_TRUE(waitForScheduledRefresh(clock.clock()));
    clock.advance(FolderManager::watchRefreshDelaySeconds - 0.05);
    EXPECT_EQ(model->scanCounter(), scans);
    EXPECT_FALSE(lists(*model, "new.jpg"));
    clock.advance(0.05);
    EXPECT_TRUE(lists(*model, "new.jpg"));
    settle();

    // Removing and renaming entries are changes too.
    fs::rename(folder / "a.jpg", folder / "renamed.jpg");
    ASSERT_TRUE(waitForScheduledRefresh(clock.clock()));
    clock.advance(FolderManager::watchRefreshDelaySeconds);
    EXPECT_TRUE(lists(*model, "renamed.jpg"));
    EXPECT_FALSE(lists(*model, "a.jpg"));
    settle();
    fs::remove(folder / "new.jpg");
    ASSERT_TRUE(waitForScheduledRefresh(clock.clock()));
    clock.advance(FolderManager::watchRefreshDelaySeconds);
    EXPECT_FALSE(lists(*model, "new.jpg"));
}

TEST_F(FolderWatchTest, TheUnmountOfTheFoldersVolumeRefreshesIt) {
    test::ManualClockScope clock;
    const auto folder = makeFolder("OnCard/DCIM", {"a.jpg"});
    open(folder);
    const auto scans = model->scanCounter();
    auto& center = platform::NotificationCenter::defaultCenter();

    center.post(platform::MountTable::didUnmountNotification, nullptr, {{"path", Value((dir / "Other").string())}});
    clock.advance(1.0);
    EXPECT_EQ(model->scanCounter(), scans);

    center.post(platform::MountTable::didUnmountNotification, nullptr, {{"path", Value((dir / "OnCard").string())}});
    clock.advance(FolderManager::watchRefreshDelaySeconds);
    EXPECT_EQ(model->scanCounter(), scans + 1);

    model->stopMonitoringDirectory();  // the observation ends with the watch
    center.post(platform::MountTable::didUnmountNotification, nullptr, {{"path", Value((dir / "OnCard").string())}});
    clock.advance(1.0);
    EXPECT_EQ(model->scanCounter(), scans + 1);
}

TEST_F(FolderWatchTest, AnEndedWatchNeverEndsANewerOneOnTheSameFolder) {
    test::ManualClockScope clock;
    const auto folder = makeFolder("Watched");
    model->startMonitoringDirectory(folder);
    ASSERT_GE(model->monitoredFileDescriptor(), 0);
    model->stopMonitoringDirectory();
    EXPECT_EQ(model->monitoredFileDescriptor(), -1);
    EXPECT_FALSE(model->isMonitoringDirectory());

    // The kernel gives the same folder the same watch; the old watch's cancellation runs
    // after the new one started.
    model->startMonitoringDirectory(folder);
    ASSERT_GE(model->monitoredFileDescriptor(), 0);
    MainQueue::drain();
    test::writeFile(folder / "new.jpg", "x");
    EXPECT_TRUE(waitForScheduledRefresh(clock.clock())) << "the newer watch was ended";

    model->stopMonitoringDirectory();
    model->startMonitoringDirectory(dir / "Missing");  // cannot be watched: simply not watched
    EXPECT_FALSE(model->isMonitoringDirectory());
    EXPECT_EQ(model->monitoredFileDescriptor(), -1);
}

TEST_F(FolderWatchTest, AFolderShownFromADiskLetsTheDiskBeEjectedAndRefreshes) {
    test::LoopDisk disk;
    if (!disk.unavailable().empty()) GTEST_SKIP() << "no loop disk: " << disk.unavailable();
    test::ManualClockScope clock;
    const auto folder = disk.mountPoint() / "DCIM";
    test::writeFile(folder / "a.jpg", "x");
    model->startMonitoringDirectory(folder);
    ASSERT_TRUE(model->isMonitoringDirectory());

    ASSERT_EQ(disk.unmount(), 0) << "the folder's watch kept the disk busy";
    // Told by the watch itself: nothing here posts the mount table's notification.
    EXPECT_TRUE(waitForScheduledRefresh(clock.clock()));
}
