// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

namespace vt::platform {

// Why a copy of file contents stopped: the errno, and the side that failed when it is known
// (the kernel's own copy does not say).
struct FileContentsCopyError {
    enum class Side { unknown, reading, writing };
    int code = 0;
    Side side = Side::unknown;
};

// Every byte from `in`'s offset to its end onto `out` at its offset: in the kernel
// (copy_file_range) where the file systems allow it, by read and write in 1 MB pieces where
// they refuse it, so a file is never held in memory whole. Nothing on success.
std::optional<FileContentsCopyError> copyFileContents(int in, int out);

}  // namespace vt::platform
