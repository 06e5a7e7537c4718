// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Result.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace vt {

// The largest file the develop core reads whole (LUTs, ICC profiles): bounds what one read
// can take from memory.
inline constexpr std::size_t kMaxReadFileBytes = 64u * 1024u * 1024u;

// The whole file, which must be a regular file of 1 byte to 64 MiB; fails on anything else
// and on a short read. The error code is an errno value.
Result<std::vector<std::uint8_t>> pbReadFileBytes(const std::filesystem::path& path);

}  // namespace vt
