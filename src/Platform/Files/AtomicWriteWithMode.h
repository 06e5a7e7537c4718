// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Result.h"

#include <filesystem>
#include <string_view>

namespace vt::platform {

// atomicWrite (FileUtil.h), but the file gets exactly `mode` (0600 for what only the user
// may read), whatever the umask and whatever the replaced file had; it never exists with
// wider permissions.
Status atomicWriteWithMode(const std::filesystem::path& target, std::string_view bytes, unsigned mode);

}  // namespace vt::platform
