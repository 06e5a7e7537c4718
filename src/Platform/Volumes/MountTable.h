// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Notifications/NotificationCenter.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::platform {

struct Mount {
    std::filesystem::path mountPoint;
    std::string device;          // mount source, e.g. "/dev/sdb1"
    std::string fileSystemType;  // e.g. "vfat"
    std::string uuid;            // file-system UUID from /dev/disk/by-uuid, empty when unknown
    std::string name() const { return mountPoint.filename().string(); }
    bool operator==(const Mount&) const = default;
};

// The mounted file systems and the volume rule: a path's volume is the mount point it lies
// under when that mount point is below /media, /run/media, /mnt or /Volumes; anything else
// is on the start-up disk.
class MountTable {
public:
    // Posted on the default centre when a removable volume appears or goes;
    // user info "path" (the mount point) and "name".
    static constexpr const char* didMountNotification = "VTVolumeDidMount";
    static constexpr const char* didUnmountNotification = "VTVolumeDidUnmount";

    static MountTable& shared();
    MountTable();
    ~MountTable();

    // Parses /proc/self/mountinfo text (octal escapes such as "\040" decoded).
    static std::vector<Mount> parseMountInfo(std::string_view text);
    // True when the mount point lies below one of the removable-volume roots.
    static bool isVolumeMountPoint(const std::filesystem::path& mountPoint);
    // The volume root a path lies under by the rule above, using the given mounts: the
    // deepest mounted volume mount point that the standardized path is in (component-wise,
    // so "/media/usb2/x" is not under "/media/usb"); nothing for a path on the start-up disk.
    static std::optional<std::filesystem::path> volumeRoot(const std::filesystem::path& path,
                                                           const std::vector<Mount>& mounts);
    // The volume root read from the path alone, whether or not anything is mounted there
    // (the volume of a disk that is unplugged): "/Volumes/<name>", "/mnt/<name>",
    // "/run/media/<user>/<name>", "/media/<user>/<name>" when <user> is the current user's
    // login name (where udisks mounts on Debian), else "/media/<name>". Nothing otherwise.
    static std::optional<std::filesystem::path> volumeRootByPath(const std::filesystem::path& path);

    // Current mounts (re-read when older than the polling interval or on refresh()).
    std::vector<Mount> mounts();
    std::vector<Mount> removableVolumes();
    std::optional<std::filesystem::path> volumeRoot(const std::filesystem::path& path);
    bool isMounted(const std::filesystem::path& mountPoint);
    std::optional<Mount> mountAt(const std::filesystem::path& mountPoint);
    // The mount whose file system holds the path: the deepest mount point it lies in
    // (component-wise); of equal mount points the last, which is the one on top.
    static std::optional<Mount> mountContaining(const std::filesystem::path& path,
                                                const std::vector<Mount>& mounts);
    std::optional<Mount> mountContaining(const std::filesystem::path& path);

    // Re-reads the table and posts the notifications for the differences.
    void refresh();
    // Polls every `interval` on a queue of its own (real time through the process clock).
    void startMonitoring(double intervalSeconds = 2.0);
    void stopMonitoring();
    bool isMonitoring() const;

    // Test hook: read this file instead of /proc/self/mountinfo.
    void setMountInfoPathForTesting(std::filesystem::path path);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vt::platform
