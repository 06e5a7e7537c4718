// SPDX-License-Identifier: GPL-3.0-or-later
#include "GalleryServer/FileAssetReader.h"

#include <cerrno>
#include <unistd.h>

namespace vt::gallery {

// Reads ranges of an open file with pread, which takes its own offset and leaves the descriptor's
// position alone, and closes the descriptor at the end.
FileAssetReader::~FileAssetReader() { ::close(fd_); }

Result<std::string> FileAssetReader::read(std::uint64_t offset, std::size_t length) {
    std::string out(length, '\0');
    std::size_t done = 0;
    while (done < length) {
        ssize_t n = ::pread(fd_, out.data() + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return Error::fromErrno(errno, "cannot read asset");
        }
        // End of file: the result is cut to the bytes read, none if the offset lies at the end.
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    out.resize(done);
    return out;
}

}  // namespace vt::gallery
