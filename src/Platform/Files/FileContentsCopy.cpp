// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Files/FileContentsCopy.h"

#include <cerrno>
#include <unistd.h>
#include <vector>

namespace vt::platform {

// Copies the rest of one open descriptor to another, first through the kernel and then through a
// user-space buffer, leaving both descriptors open for the caller.
std::optional<FileContentsCopyError> copyFileContents(int in, int out) {
    using Side = FileContentsCopyError::Side;
    // With no offsets given, copy_file_range moves both files' offsets, so the fallback goes
    // on where it stopped.
    while (true) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 8 << 20, 0);
        if (n == 0) return std::nullopt;
        if (n > 0) continue;
        if (errno == EINTR) continue;
        // These four errors mean that the kernel cannot copy between these two files, so the loop
        // below takes over. Other errors end the copy.
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return FileContentsCopyError{errno, Side::unknown};
        break;
    }
    std::vector<char> buffer(1 << 20);
    while (true) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n == 0) return std::nullopt;
        if (n < 0) {
            if (errno == EINTR) continue;
            return FileContentsCopyError{errno, Side::reading};
        }
        // write may take fewer bytes than asked: if it takes 600 of 1000, done becomes 600 and the
        // next call sends the other 400.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                return FileContentsCopyError{errno, Side::writing};
            }
            done += w;
        }
    }
}

}  // namespace vt::platform
