// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Image/EmbeddedXMP/FileRangeReader.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vt::platform {

// Opens a regular file and serves checked byte ranges from it. The size is taken once at opening
// and bounds every later read, and the object owns the descriptor until it is destroyed or moved
// from.
std::optional<FileRangeReader> FileRangeReader::open(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    return FileRangeReader(fd, static_cast<std::uint64_t>(info.st_size));
}

FileRangeReader::~FileRangeReader() {
    if (fd_ >= 0) ::close(fd_);
}

FileRangeReader::FileRangeReader(FileRangeReader&& other) noexcept : fd_(other.fd_), size_(other.size_) {
    // Keeps the moved-from object's destructor from closing the descriptor now owned here.
    other.fd_ = -1;
}

std::optional<std::string> FileRangeReader::read(std::uint64_t offset, std::uint64_t length) const {
    // Subtracting avoids overflow in offset + length: with size 100, offset 90 and length 20, 20 >
    // 10 is refused.
    if (offset > size_ || length > size_ - offset) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(length), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        // pread may deliver less than asked, so the loop continues from `done`.
        const ssize_t n = ::pread(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;  // an error, or the file shrank under us
        done += static_cast<std::size_t>(n);
    }
    return bytes;
}

}  // namespace vt::platform
