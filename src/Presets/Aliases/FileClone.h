// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Result.h"

#include <filesystem>

namespace vt {

// Copies a file to a new path that must not exist yet, with the source's permission bits:
// a clone sharing the source's blocks where the file system supports it (btrfs, XFS), else
// an in-kernel copy, else a read and write loop. Nothing is left at the destination on
// failure.
Status cloneFile(const std::filesystem::path& source, const std::filesystem::path& destination);

}  // namespace vt
