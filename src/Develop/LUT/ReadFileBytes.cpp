// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/LUT/ReadFileBytes.h"

#include <cerrno>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace vt {

namespace {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

Result<std::vector<std::uint8_t>> pbReadFileBytes(const std::filesystem::path& path) {
    if (path.empty()) return Error{ENOENT, "No file given"};
    // Non-blocking open so that a FIFO under a LUT's name cannot stall the caller.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0) return Error::fromErrno(errno, "Could not open " + path.string());

    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return Error::fromErrno(errno, "Could not examine " + path.string());
    if (!S_ISREG(info.st_mode)) return Error{EINVAL, path.string() + " is not a regular file"};
    if (info.st_size <= 0) return Error{EINVAL, path.string() + " is empty"};
    if (static_cast<std::uint64_t>(info.st_size) > kMaxReadFileBytes)
        return Error{EFBIG, path.string() + " is larger than 64 MiB"};

    std::vector<std::uint8_t> bytes;
    try {
        bytes.resize(static_cast<std::size_t>(info.st_size));
    } catch (const std::bad_alloc&) {
        return Error{ENOMEM, "Not enough memory to read " + path.string()};
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(file.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Error::fromErrno(errno, "Could not read " + path.string());
        }
        if (n == 0) return Error{EIO, path.string() + " ended before all its bytes were read"};
        done += static_cast<std::size_t>(n);
    }
    return bytes;
}

}  // namespace vt
