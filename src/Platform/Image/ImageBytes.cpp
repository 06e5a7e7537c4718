// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Image/ImageBytes.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace vt::platform {

namespace {

// A mapped file that shrinks under the reader raises SIGBUS; on network and user-space
// file systems that is likelier, so those files are read instead.
bool mappingIsSafe(int fd) {
    struct statfs fs {};
    if (fstatfs(fd, &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
        case NFS_SUPER_MAGIC:
        case SMB_SUPER_MAGIC:
        case 0xFF534D42ul:  // CIFS
        case 0xFE534D42ul:  // SMB2
        case 0x65735546ul:  // FUSE
        case 0x01021997ul:  // 9P
            return false;
        default:
            return true;
    }
}

// Mapping a file costs a fault per page it touches and, when the mapping goes, a TLB flush
// on every core that runs one of the program's threads: while thumbnails render on all of
// them, that flush costs more than the copy of a small file that one read makes into memory
// the allocator keeps (its mmap threshold is 512 KiB).
constexpr std::size_t kReadNotMapUpTo = 256 * 1024;

struct FdCloser {
    int fd;
    ~FdCloser() { if (fd >= 0) ::close(fd); }
};

}  // namespace

Result<std::shared_ptr<const ImageBytes>> ImageBytes::mapFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Error::fromErrno(errno, path.filename().string());
    FdCloser closer{fd};
    struct stat st {};
    if (fstat(fd, &st) != 0) return Error::fromErrno(errno, path.filename().string());
    if (!S_ISREG(st.st_mode)) return Error{EINVAL, path.filename().string() + ": not a regular file"};
    if (st.st_size <= 0) return Error{EINVAL, path.filename().string() + ": empty file"};
    const std::size_t size = std::size_t(st.st_size);

    std::shared_ptr<ImageBytes> bytes(new ImageBytes());
    if (size > kReadNotMapUpTo && mappingIsSafe(fd)) {
        void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (map != MAP_FAILED) {
            bytes->data_ = static_cast<const std::uint8_t*>(map);
            bytes->size_ = size;
            bytes->mapped_ = true;
            return std::shared_ptr<const ImageBytes>(std::move(bytes));
        }
    }
    try {
        bytes->owned_.resize(size);
    } catch (const std::bad_alloc&) {
        return Error{ENOMEM, path.filename().string() + ": out of memory"};
    }
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, bytes->owned_.data() + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Error::fromErrno(errno, path.filename().string());
        if (n == 0) break;
        done += std::size_t(n);
    }
    bytes->owned_.resize(done);
    bytes->data_ = reinterpret_cast<const std::uint8_t*>(bytes->owned_.data());
    bytes->size_ = done;
    if (done == 0) return Error{EINVAL, path.filename().string() + ": empty file"};
    return std::shared_ptr<const ImageBytes>(std::move(bytes));
}

std::shared_ptr<const ImageBytes> ImageBytes::copyOf(std::string bytes) {
    std::shared_ptr<ImageBytes> out(new ImageBytes());
    out->owned_ = std::move(bytes);
    out->data_ = reinterpret_cast<const std::uint8_t*>(out->owned_.data());
    out->size_ = out->owned_.size();
    return out;
}

std::shared_ptr<const ImageBytes> ImageBytes::adopt(const std::uint8_t* data, std::size_t size,
                                                    std::function<void()> release) {
    std::shared_ptr<ImageBytes> out(new ImageBytes());
    out->data_ = data;
    out->size_ = size;
    out->release_ = std::move(release);
    return out;
}

ImageBytes::~ImageBytes() {
    if (mapped_) ::munmap(const_cast<std::uint8_t*>(data_), size_);
    if (release_) release_();
}

}  // namespace vt::platform
