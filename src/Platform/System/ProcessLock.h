// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>

namespace vt::platform {

// An exclusive lock on a file (flock) that the kernel releases when the holder closes it or
// its process ends, however it ends: whether another process holds it tells whether that
// process is still alive, whatever its threads are doing. The descriptor is not inherited by
// programs this one starts.
class ProcessLock {
public:
    explicit ProcessLock(std::filesystem::path file);
    ~ProcessLock();
    ProcessLock(const ProcessLock&) = delete;
    ProcessLock& operator=(const ProcessLock&) = delete;

    enum class Attempt {
        acquired,       // this object holds it, now or from before
        heldByAnother,  // another process (or another object) holds it
        unavailable,    // the file cannot be opened or locked (read-only folder, say)
    };
    // Takes the lock when nobody holds it, creating the file (0600) and its folder as needed.
    // When unavailable, errno says why. The destructor lets go of it, as the kernel does at
    // the end of the process.
    Attempt tryAcquire();

private:
    std::filesystem::path file_;
    int fd_ = -1;
    bool held_ = false;
};

}  // namespace vt::platform
