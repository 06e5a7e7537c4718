// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Result.h"

#include <filesystem>

namespace vt::platform {

// Makes the renames into (and out of) `directory` durable. Some file systems cannot sync a
// directory (EINVAL) or refuse to open it for reading; the new names are in place either way.
Status syncDirectory(const std::filesystem::path& directory);

}  // namespace vt::platform
