// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>

namespace vt {

// Which snapshot folder this process may empty and sweep. The store is emptied at every
// start, so a second running copy of the program (one that could not hand over to the first)
// must not take the first one's folder: the instance holding the lock on
// "UndoSnapshots.lock" owns "UndoSnapshots", any other gets a folder of its own beside it,
// "UndoSnapshots-<pid>-<n>", locked the same way. Locks are advisory file locks, so the
// kernel drops them when a process ends, however it ends; a claim removes the per-process
// folders whose owner has gone.
class UndoSnapshotsClaim {
public:
    static constexpr const char* sharedFolderName = "UndoSnapshots";

    // Claims a folder inside `parent` (created when missing). Never fails: when no lock can
    // be made at all, the shared folder is used unguarded.
    static UndoSnapshotsClaim acquire(const std::filesystem::path& parent);

    UndoSnapshotsClaim() = default;
    ~UndoSnapshotsClaim();
    UndoSnapshotsClaim(UndoSnapshotsClaim&& other) noexcept;
    UndoSnapshotsClaim& operator=(UndoSnapshotsClaim&& other) noexcept;
    UndoSnapshotsClaim(const UndoSnapshotsClaim&) = delete;
    UndoSnapshotsClaim& operator=(const UndoSnapshotsClaim&) = delete;

    const std::filesystem::path& folder() const { return folder_; }

private:
    UndoSnapshotsClaim(std::filesystem::path folder, int lock) : folder_(std::move(folder)), lock_(lock) {}

    std::filesystem::path folder_;
    int lock_ = -1;
};

}  // namespace vt
