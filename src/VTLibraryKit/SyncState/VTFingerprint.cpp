// SPDX-License-Identifier: GPL-3.0-or-later
#include "VTLibraryKit/SyncState/VTFingerprint.h"

#include "Platform/Foundation/SHA256.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vt::VTFingerprint {

// Joins a byte count and a hash of the leading bytes into one text key. ofData and ofFile both
// limit the hashed part to headByteCount and end in make, so the same content gives the same key
// from memory and from disk.
std::string make(std::int64_t byteSize, std::string_view head) {
    return std::to_string(byteSize) + "-" + platform::SHA256::hexHash(head);
}

std::string ofData(std::string_view bytes) {
    return make(static_cast<std::int64_t>(bytes.size()), bytes.substr(0, headByteCount));
}

Result<std::string> ofFile(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Error::fromErrno(errno, "open " + file.string());
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // Saved first, since close may overwrite errno.
        const int err = errno;
        ::close(fd);
        return Error::fromErrno(err, "stat " + file.string());
    }
    std::string head(headByteCount, '\0');
    std::size_t filled = 0;
    // One read may return fewer bytes than asked for, so reading goes on until the head is full or
    // the file ends.
    while (filled < head.size()) {
        const ssize_t n = ::read(fd, head.data() + filled, head.size() - filled);
        // A signal interrupted the read before any data came; ask again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            return Error::fromErrno(err, "read " + file.string());
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // Drops the zero padding after a short file: 10 bytes must hash as 10, not as 131072, to agree
    // with ofData.
    head.resize(filled);
    return make(static_cast<std::int64_t>(info.st_size), head);
}

}  // namespace vt::VTFingerprint
