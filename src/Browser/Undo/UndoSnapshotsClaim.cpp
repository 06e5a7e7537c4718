// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Undo/UndoSnapshotsClaim.h"

#include <atomic>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vt {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPrivatePrefix = "UndoSnapshots-";
constexpr const char* kLockSuffix = ".lock";

// The lock file of a folder sits beside it: a sweep removes every foreign name inside.
fs::path lockFileOf(const fs::path& folder) { return folder.string() + kLockSuffix; }

// True when `fd` still is the file at `path` (nobody removed and remade it meanwhile).
bool stillAt(int fd, const fs::path& path) {
    struct stat open {}, named {};
    return ::fstat(fd, &open) == 0 && ::stat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

// An exclusive lock on the file at `path` without waiting, or -1 when somebody holds it.
int tryLock(const fs::path& path, bool create) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600);
        if (fd < 0) return -1;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return -1;
        }
        if (stillAt(fd, path)) return fd;
        ::close(fd);
        if (!create) return -1;
    }
    return -1;
}

// Per-process folders whose lock nobody holds belong to copies that have ended.
void removeAbandonedFolders(const fs::path& parent, const fs::path& own) {
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(parent, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(kPrivatePrefix, 0) != 0 || !name.ends_with(kLockSuffix)) continue;
        const fs::path folder = parent / name.substr(0, name.size() - std::string(kLockSuffix).size());
        if (folder == own) continue;
        const int fd = tryLock(entry.path(), false);
        if (fd < 0) continue;
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        ::unlink(entry.path().c_str());
        ::close(fd);
    }
}

}  // namespace

UndoSnapshotsClaim UndoSnapshotsClaim::acquire(const fs::path& parent) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    const fs::path shared = parent / sharedFolderName;

    UndoSnapshotsClaim claim;
    if (const int fd = tryLock(lockFileOf(shared), true); fd >= 0) {
        claim = UndoSnapshotsClaim(shared, fd);
    } else if (!fs::exists(lockFileOf(shared), ec)) {
        // No lock can be made here at all; nothing else could guard the folder either.
        return UndoSnapshotsClaim(shared, -1);
    } else {
        static std::atomic<int> counter{0};
        for (int attempt = 0; attempt < 64 && claim.lock_ < 0; ++attempt) {
            const fs::path own = parent / (kPrivatePrefix + std::to_string(::getpid()) + "-" +
                                           std::to_string(counter.fetch_add(1) + 1));
            if (const int fd = tryLock(lockFileOf(own), true); fd >= 0) claim = UndoSnapshotsClaim(own, fd);
        }
        if (claim.lock_ < 0) return UndoSnapshotsClaim(shared, -1);
    }
    removeAbandonedFolders(parent, claim.folder_);
    return claim;
}

UndoSnapshotsClaim::~UndoSnapshotsClaim() {
    if (lock_ >= 0) ::close(lock_);
}

UndoSnapshotsClaim::UndoSnapshotsClaim(UndoSnapshotsClaim&& other) noexcept
    : folder_(std::move(other.folder_)), lock_(other.lock_) {
    other.lock_ = -1;
}

UndoSnapshotsClaim& UndoSnapshotsClaim::operator=(UndoSnapshotsClaim&& other) noexcept {
    if (this != &other) {
        if (lock_ >= 0) ::close(lock_);
        folder_ = std::move(other.folder_);
        lock_ = other.lock_;
        other.lock_ = -1;
    }
    return *this;
}

}  // namespace vt
