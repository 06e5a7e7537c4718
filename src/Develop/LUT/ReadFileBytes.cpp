// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/LUT/ReadFileBytes.h"

#include "Platform/Files/BoundedRead.h"

#include <cerrno>

namespace vt {

// Reads a whole file into a byte vector through the bounded reader, refusing an empty path or an
// empty file itself.
Result<std::vector<std::uint8_t>> pbReadFileBytes(const std::filesystem::path& path) {
    if (path.empty()) return Error{ENOENT, "No file given"};
    auto read = platform::readFileAtMost(path, kMaxReadFileBytes);
    if (!read) {
        // Reworded to name the limit; the reader's other errors pass through unchanged.
        if (read.error().code == EFBIG) return Error{EFBIG, path.string() + " is larger than 64 MiB"};
        return read.error();
    }
    if (read->empty()) return Error{EINVAL, path.string() + " is empty"};
    return std::vector<std::uint8_t>(read->begin(), read->end());
}

}  // namespace vt
