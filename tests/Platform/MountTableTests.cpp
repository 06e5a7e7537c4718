// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Volumes/MountTable.h"

#include "Platform/Dispatch/MainQueue.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <pwd.h>
#include <unistd.h>

using namespace vt;
using namespace vt::platform;
namespace fs = std::filesystem;

namespace {

// Checks the parsing of mount table text, the rules that map a path to a volume, and the
// notifications that come from comparing one read with the next. Where changes matter, the table
// is pointed at a file in a temporary folder that the test rewrites between reads; only the last
// test keeps the default path. The recorder turns notifications into plain values, and taking them
// empties it, so each check sees just what was posted since the previous one. This root mount
// begins each of the written tables.
const char* kRoot = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro\n";

// One notification reduced to plain strings, so that a whole sequence, order included, can be
// compared with ==.
struct Posted {
    std::string name, path, volumeName;
    bool operator==(const Posted&) const = default;
};

// Records the volume notifications that one table posts on the default centre.
class VolumeRecorder {
public:
    // Passing the table as the sender keeps out what other tables post on the shared default
    // centre. The handler holds this, so the recorder must stay at its address while it observes.
    explicit VolumeRecorder(const MountTable& table) {
        auto record = [this](const Notification& n) {
            std::lock_guard lock(mutex_);
            posted_.push_back({n.name, n.userInfo.at("path").stringOr(""), n.userInfo.at("name").stringOr("")});
        };
        auto& center = NotificationCenter::defaultCenter();
        mount_ = ScopedObservation(center, center.addObserver(MountTable::didMountNotification, nullptr, record, &table));
        unmount_ = ScopedObservation(center, center.addObserver(MountTable::didUnmountNotification, nullptr, record, &table));
    }
    // Hands over what has been recorded since the last call and leaves the list empty, under the
    // lock that the handler also takes.
    std::vector<Posted> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(posted_, {});
    }

private:
    std::mutex mutex_;
    std::vector<Posted> posted_;
    // Declared last and so destroyed first: both observers are removed before the list and the
    // mutex that their handler uses.
    ScopedObservation mount_, unmount_;
};

// Gives the name of the effective user, or an empty string when the password database has no
// entry.
std::string currentUser() {
    const passwd* pw = ::getpwuid(::geteuid());
    return pw ? pw->pw_name : "";
}

}  // namespace

TEST(MountTable, ParsesMountInfoWithOptionalFieldsAndEscapes) {
    // Eight lines of which six are mounts: the sentence and the line cut off before its " - "
    // separator are dropped. The number of optional fields before the separator varies, with none
    // for exfat, one for proc and two for vfat, so the type and device must be located from the
    // separator and not by a fixed column. Spaces, tabs, newlines and backslashes are written as
    // octal escapes, for instance \040 for a space.
    const std::string text = std::string(kRoot) +
        "35 22 0:32 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw\n"
        "90 22 8:17 / /media/alice/My\\040Disk rw,nosuid,nodev shared:45 master:3 - vfat /dev/sdb1 rw,fmask=0022\n"
        "91 22 8:33 / /run/media/bob/Tab\\011Line\\012End rw - exfat /dev/sdc1 rw\n"
        "92 22 0:50 / /mnt/back\\134slash\\ rw - nfs4 server:/export\\040x rw\n"
        "93 22 8:1 /home/x/src /home/x/bind rw,relatime - ext4 /dev/sda1 rw\n"
        "this line is not a mount\n"
        "94 22 8:2 / /cut rw shared:1\n";
    const auto mounts = MountTable::parseMountInfo(text);
    ASSERT_EQ(mounts.size(), 6u);
    EXPECT_EQ(mounts[0], (Mount{"/", "/dev/sda1", "ext4", ""}));
    EXPECT_EQ(mounts[1], (Mount{"/proc", "proc", "proc", ""}));
    EXPECT_EQ(mounts[2], (Mount{"/media/alice/My Disk", "/dev/sdb1", "vfat", ""}));
    EXPECT_EQ(mounts[2].name(), "My Disk");
    EXPECT_EQ(mounts[3].mountPoint, "/run/media/bob/Tab\tLine\nEnd");
    // The last backslash has no octal digits after it and stays as it is. The device is unescaped
    // as well as the mount point.
    EXPECT_EQ(mounts[4], (Mount{"/mnt/back\\slash\\", "server:/export x", "nfs4", ""}));
    // In a bind mount the fourth field is the folder inside the file system and the fifth is the
    // mount point, so /home/x/src must not be returned here.
    EXPECT_EQ(mounts[5].mountPoint, "/home/x/bind");
}

TEST(MountTable, VolumeMountPointRule) {
    // The folders that hold volumes are not volumes themselves. Matching goes by whole components,
    // so /mediafoo/x fails, and ".." is resolved first, so /media/../home/x counts as /home/x.
    const std::vector<std::pair<const char*, bool>> cases = {
        {"/media/usb", true},        {"/run/media/alice/Disk", true}, {"/mnt/photos", true},
        {"/Volumes/X", true},        {"/media/usb/", true},           {"/media/alice/Disk", true},
        {"/media", false},           {"/mnt", false},                 {"/run/media", false},
        {"/Volumes", false},         {"/", false},                    {"/home/media/x", false},
        {"/mediafoo/x", false},      {"/run/x", false},               {"/media/../home/x", false},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(MountTable::isVolumeMountPoint(path), expected) << path;
}

TEST(MountTable, VolumeRootIsTheDeepestMountedVolumeComponentWise) {
    // Two things must hold for a result: the path lies at or below a mount, and that mount is at a
    // volume location. /home/a fails the second although /home is mounted. /media/usb/inner/x.jpg
    // lies below two volumes and gets the deeper one, while /media/usb2/x shares only text, not a
    // component, with /media/usb.
    const std::vector<Mount> mounts = {
        {"/", "/dev/sda1", "ext4", ""},         {"/media/usb", "/dev/sdb1", "vfat", ""},
        {"/media/usb/inner", "/dev/sdc1", "vfat", ""}, {"/mnt/photos", "srv:/p", "nfs4", ""},
        {"/home", "/dev/sda2", "ext4", ""},     {"/run/media/alice/My Disk", "/dev/sdd1", "exfat", ""},
    };
    const std::vector<std::pair<const char*, std::optional<fs::path>>> cases = {
        {"/media/usb/a/b.jpg", fs::path("/media/usb")},
        {"/media/usb", fs::path("/media/usb")},
        {"/media/usb/", fs::path("/media/usb")},
        {"/media/usb/inner/x.jpg", fs::path("/media/usb/inner")},
        {"/media/usb2/x", std::nullopt},
        {"/media/usb/../usb2/x", std::nullopt},
        {"/mnt/photos/./y", fs::path("/mnt/photos")},
        {"/run/media/alice/My Disk/DCIM", fs::path("/run/media/alice/My Disk")},
        {"/home/a", std::nullopt},
        {"/Volumes/Gone/x", std::nullopt},  // nothing mounted there
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(MountTable::volumeRoot(path, mounts), expected) << path;
}

TEST(MountTable, VolumeRootByPathReadsOnlyThePath) {
    const std::string user = currentUser();
    // With no mount list, the depth of the volume comes from the path alone. Below /run/media it
    // is a user and then a disk, so /run/media/alice gives nothing. Below /media the first
    // component is the volume, as in /media/usb, unless it is the current user's name; then the
    // volume is one level further down.
    const std::vector<std::pair<std::string, std::optional<fs::path>>> cases = {
        {"/Volumes/X/a/b", fs::path("/Volumes/X")},
        {"/Volumes/X", fs::path("/Volumes/X")},
        {"/Volumes", std::nullopt},
        {"/mnt/photos/x", fs::path("/mnt/photos")},
        {"/run/media/alice/Disk/x", fs::path("/run/media/alice/Disk")},
        {"/run/media/alice", std::nullopt},
        {"/media/usb/x", fs::path("/media/usb")},
        {"/media/" + user + "/Disk/x", fs::path("/media/" + user + "/Disk")},
        {"/media/usb/../cam/x", fs::path("/media/cam")},
        {"/home/x", std::nullopt},
        {"/", std::nullopt},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(MountTable::volumeRootByPath(path), expected) << path;
}

TEST(MountTable, RefreshPostsTheRemovableDifferences) {
    test::TempDir dir;
    const fs::path info = dir / "mountinfo";
    test::writeFile(info, std::string(kRoot) + "90 22 8:17 / /media/usb rw - vfat /dev/sdb1 rw\n");
    MountTable table;
    VolumeRecorder recorder(table);
    table.setMountInfoPathForTesting(info);
    table.refresh();
    EXPECT_TRUE(recorder.take().empty());  // the first read is the baseline
    // A trailing slash makes no difference to the lookup.
    EXPECT_TRUE(table.isMounted("/media/usb/"));
    EXPECT_EQ(table.volumeRoot("/media/usb/DCIM"), fs::path("/media/usb"));

    // Compared with the baseline, the usb volume has gone, a disk has come, and a network share
    // has appeared below /home. The share is at no volume location, so only two notifications are
    // expected, with the unmount first.
    test::writeFile(info, std::string(kRoot) +
        "95 22 8:49 / /run/media/alice/New\\040Disk rw - exfat /dev/sdd1 rw\n"
        "96 22 0:60 / /home/x/net rw - nfs4 srv:/x rw\n");
    table.refresh();
    EXPECT_EQ(recorder.take(), (std::vector<Posted>{
        {MountTable::didUnmountNotification, "/media/usb", "usb"},
        {MountTable::didMountNotification, "/run/media/alice/New Disk", "New Disk"}}));
    EXPECT_FALSE(table.isMounted("/media/usb"));
    ASSERT_EQ(table.removableVolumes().size(), 1u);
    EXPECT_EQ(table.mountAt("/run/media/alice/New Disk")->device, "/dev/sdd1");

    // Another disk at the same mount point between two reads: it went, and one came.
    test::writeFile(info, std::string(kRoot) + "97 22 8:65 / /run/media/alice/New\\040Disk rw - vfat /dev/sde1 rw\n");
    // Only the device and type differ, /dev/sdd1 with exfat against /dev/sde1 with vfat. A
    // comparison by mount point alone would post nothing here.
    table.refresh();
    EXPECT_EQ(recorder.take(), (std::vector<Posted>{
        {MountTable::didUnmountNotification, "/run/media/alice/New Disk", "New Disk"},
        {MountTable::didMountNotification, "/run/media/alice/New Disk", "New Disk"}}));

    // The file is unchanged since the last read, so there is no difference to post.
    table.refresh();
    EXPECT_TRUE(recorder.take().empty());
}

TEST(MountTable, MonitoringPollsOnTheProcessClock) {
    // Time moves only through advance, so the test never really waits. Declared first, the clock
    // outlives the table that polls by it.
    test::ManualClockScope clock;
    test::TempDir dir;
    const fs::path info = dir / "mountinfo";
    test::writeFile(info, kRoot);
    MountTable table;
    VolumeRecorder recorder(table);
    table.setMountInfoPathForTesting(info);
    table.startMonitoring(2.0);
    MainQueue::drain();  // the baseline read

    test::writeFile(info, std::string(kRoot) + "90 22 8:17 / /mnt/card rw - vfat /dev/sdb1 rw\n");
    // Half of the 2.0 second interval: no poll is due yet. The second advance completes it, and
    // the new card is then seen.
    clock.advance(1.0);
    EXPECT_TRUE(recorder.take().empty());
    clock.advance(1.0);
    EXPECT_EQ(recorder.take(), (std::vector<Posted>{{MountTable::didMountNotification, "/mnt/card", "card"}}));

    table.stopMonitoring();
    test::writeFile(info, kRoot);
    // Two whole intervals pass while the file no longer lists the card, so a poll still running
    // would post an unmount.
    clock.advance(4.0);
    EXPECT_TRUE(recorder.take().empty());
}

TEST(MountTable, ReadsTheRealTable) {
    MountTable table;
    const auto mounts = table.mounts();
    ASSERT_FALSE(mounts.empty());
    EXPECT_TRUE(table.mountAt("/").has_value());
    // The root file system is mounted above this path, but it is no volume, so there is no volume
    // root.
    EXPECT_EQ(table.volumeRoot("/proc/self"), std::nullopt);
}
