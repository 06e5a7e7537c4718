// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Model/Scanning/FolderStamp.h"

#include <sys/stat.h>

namespace vt {

namespace {

std::int64_t nanoseconds(const struct timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

}  // namespace

FolderStamp FolderStamp::read(const std::filesystem::path& folder, std::chrono::system_clock::time_point now) {
    FolderStamp stamp;
    stamp.readAt_ = now;
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0) return stamp;
    stamp.exists_ = true;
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
    const std::int64_t grain = std::chrono::duration_cast<std::chrono::nanoseconds>(kTimestampGrain).count();
    if (exists_ && readAt - modifiedNanoseconds_ < grain) return true;
    return !sameEntry(read(folder, readAt_));
}

}  // namespace vt
