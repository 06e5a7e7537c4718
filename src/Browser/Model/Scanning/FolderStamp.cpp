// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Model/Scanning/FolderStamp.h"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>

namespace vt {

namespace {

std::int64_t nanoseconds(const struct timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// The grain of the times the file system holding `folder` stamps its entries with.
std::chrono::nanoseconds timestampGrain(const std::filesystem::path& folder) {
    struct statfs info {};
    if (::statfs(folder.c_str(), &info) != 0) return FolderStamp::kCoarseTimestampGrain;
    switch (static_cast<unsigned long>(info.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2, ext3 and ext4 share it
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
        return FolderStamp::kLocalTimestampGrain;
    default:
        return FolderStamp::kCoarseTimestampGrain;
    }
}

}  // namespace

FolderStamp FolderStamp::read(const std::filesystem::path& folder, std::chrono::system_clock::time_point now) {
    FolderStamp stamp;
    stamp.readAt_ = now;
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return stamp;
    stamp.exists_ = true;
    stamp.grain_ = timestampGrain(folder);
    stamp.device_ = static_cast<std::uint64_t>(info.st_dev);
    stamp.inode_ = static_cast<std::uint64_t>(info.st_ino);
    stamp.modifiedNanoseconds_ = nanoseconds(info.st_mtim);
    stamp.changedNanoseconds_ = nanoseconds(info.st_ctim);
    return stamp;
}

bool FolderStamp::sameEntry(const FolderStamp& other) const {
    return exists_ == other.exists_ && device_ == other.device_ && inode_ == other.inode_ &&
           modifiedNanoseconds_ == other.modifiedNanoseconds_ && changedNanoseconds_ == other.changedNanoseconds_;
}

bool FolderStamp::mayHaveChanged(const std::filesystem::path& folder) const {
    // An entry change sets the modification time to the file system's now; only a time set
    // by hand (a copy that keeps times) is older than the change, and that change is seen
    // through the time itself.
    const std::int64_t readAt =
        std::chrono::duration_cast<std::chrono::nanoseconds>(readAt_.time_since_epoch()).count();
    const std::int64_t grain = grain_.count();
    if (exists_ && readAt - modifiedNanoseconds_ < grain) return true;
    return !sameEntry(read(folder, readAt_));
}

}  // namespace vt
