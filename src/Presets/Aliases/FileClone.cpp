// SPDX-License-Identifier: GPL-3.0-or-later
#include "Presets/Aliases/FileClone.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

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
    // Closes now and reports close's own failure (a late write error on some file systems).
    int close() {
        const int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

// Copies the bytes from the start of `in` to `out`; errno is set on failure.
bool copyBytes(int in, int out, off_t size) {
    off_t done = 0;
    bool kernelCopy = true;
    while (done < size) {
        if (kernelCopy) {
            const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(size - done), 0);
            if (n > 0) {
                done += n;
                continue;
            }
            if (n == 0) break;  // the source shrank
            if (errno == EINTR) continue;
            if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL) return false;
            kernelCopy = false;  // not across these file systems: copy by hand from here on
        }
        std::vector<char> buffer(1 << 20);
        if (::lseek(in, done, SEEK_SET) < 0 || ::lseek(out, done, SEEK_SET) < 0) return false;
        for (;;) {
            const ssize_t n = ::read(in, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (n == 0) return true;
            for (ssize_t written = 0; written < n;) {
                const ssize_t w = ::write(out, buffer.data() + written, static_cast<size_t>(n - written));
                if (w < 0 && errno == EINTR) continue;
                if (w < 0) return false;
                written += w;
            }
        }
    }
    return true;
}

}  // namespace

Status cloneFile(const std::filesystem::path& source, const std::filesystem::path& destination) {
    FileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) return Error::fromErrno(errno, "Could not open " + source.filename().string());
    struct stat info {};
    if (::fstat(in.get(), &info) != 0) return Error::fromErrno(errno, "Could not read " + source.filename().string());
    FileDescriptor out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, info.st_mode & 07777));
    if (out.get() < 0) return Error::fromErrno(errno, "Could not create " + destination.filename().string());

    const bool ok = ::ioctl(out.get(), FICLONE, in.get()) == 0 || copyBytes(in.get(), out.get(), info.st_size);
    const int copyErrno = errno;
    if (!ok || out.close() != 0) {
        const int err = ok ? errno : copyErrno;
        ::unlink(destination.c_str());
        return Error::fromErrno(err, "Could not copy " + source.filename().string());
    }
    return {};
}

}  // namespace vt
