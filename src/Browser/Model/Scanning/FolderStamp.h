// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>

namespace vt {

// What a folder's own entry says about its contents: a file added, removed or renamed in it
// changes its modification and change times. Read before a listing, it tells whether a
// request for another scan made while the listing ran has anything new to find.
class FolderStamp {
public:
    FolderStamp() = default;
    // `now` is the time of the reading, on the clock the file system stamps with.
    static FolderStamp read(const std::filesystem::path& folder, std::chrono::system_clock::time_point now);

    // True when the folder's entries may differ from what they were when the stamp was read.
    // A folder changed less than one grain of its file system's clock before the reading
    // counts as changed: a second change within the same tick would leave its times as they
    // were.
    bool mayHaveChanged(const std::filesystem::path& folder) const;

    // FAT and exFAT stamp in 2 s steps, and a network file system's times come from another
    // machine's clock; local Linux file systems stamp from the kernel's coarse clock, a few
    // milliseconds a tick.
    static constexpr std::chrono::seconds kCoarseTimestampGrain{2};
    static constexpr std::chrono::milliseconds kLocalTimestampGrain{50};

private:
    bool sameEntry(const FolderStamp& other) const;

    bool exists_ = false;
    std::uint64_t device_ = 0;
    std::uint64_t inode_ = 0;
    std::int64_t modifiedNanoseconds_ = 0;
    std::int64_t changedNanoseconds_ = 0;
    std::chrono::system_clock::time_point readAt_;
    std::chrono::nanoseconds grain_ = kCoarseTimestampGrain;
};

}  // namespace vt
