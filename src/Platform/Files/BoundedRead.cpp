// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Files/BoundedRead.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vt::platform {

namespace {

// Reads a regular file into a string under a byte limit, which is checked first against the size
// of the open descriptor and again after each chunk, while Descriptor closes the file on every
// return path.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

Error tooLarge(std::uint64_t size, std::uint64_t maxBytes) {
    return Error{EFBIG, std::to_string(size) + " bytes, more than the " + std::to_string(maxBytes) + " allowed"};
}

}  // namespace

Result<std::string> readFileAtMost(const std::filesystem::path& path, std::uint64_t maxBytes) {
    // Non-blocking, so a FIFO put where a file was expected cannot stall the reader.
    const Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    if (file.fd < 0) return Error::fromErrno(errno, "Could not open " + path.string());
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) return Error::fromErrno(errno, "Could not examine " + path.string());
    if (!S_ISREG(info.st_mode)) return Error{EINVAL, path.string() + " is not a regular file"};
    const auto size = static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0));
    // Refuses a large file before reading any of it; one of exactly maxBytes bytes passes.
    if (size > maxBytes) return tooLarge(size, maxBytes);

    std::string contents;
    contents.reserve(static_cast<std::size_t>(size));
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(file.fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Error::fromErrno(errno, "Could not read " + path.string());
        }
        if (n == 0) break;
        contents.append(buffer, static_cast<std::size_t>(n));
        // The file may have grown since fstat. The buffer can overshoot the limit by up to one 64
        // KiB chunk before this check, and the size reported is what was read so far.
        if (contents.size() > maxBytes) return tooLarge(contents.size(), maxBytes);
    }
    return contents;
}

}  // namespace vt::platform
