// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/System/ProcessLock.h"

#include <cerrno>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vt::platform {

// Keeps one descriptor from the first successful open until destruction, so tryAcquire can be
// called again and again and retries only the flock.
ProcessLock::ProcessLock(std::filesystem::path file) : file_(std::move(file)) {}

ProcessLock::~ProcessLock() {
    if (fd_ >= 0) ::close(fd_);
}

ProcessLock::Attempt ProcessLock::tryAcquire() {
    if (held_) return Attempt::acquired;
    if (fd_ < 0) {
        std::error_code ignored;
        // A failure here needs no check: without the folder the open below fails and sets the
        // errno callers read.
        std::filesystem::create_directories(file_.parent_path(), ignored);
        fd_ = ::open(file_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0) return Attempt::unavailable;
    }
    int result;
    // An interrupted call says nothing about the holder, so it is repeated.
    do {
        result = ::flock(fd_, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        held_ = true;
        return Attempt::acquired;
    }
    return errno == EWOULDBLOCK ? Attempt::heldByAnother : Attempt::unavailable;
}

}  // namespace vt::platform
