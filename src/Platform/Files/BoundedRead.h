// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Result.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace vt::platform {

// The whole of a regular file of at most `maxBytes` bytes. The size is taken from the open
// descriptor itself and the read stops one byte past the bound, so neither a file swapped
// between a check and the open nor one that grows while it is read gets past the limit.
// A larger file fails with EFBIG and a message giving its size and the limit; anything but a
// regular file fails with EINVAL; other failures carry the system's error.
Result<std::string> readFileAtMost(const std::filesystem::path& path, std::uint64_t maxBytes);

}  // namespace vt::platform
