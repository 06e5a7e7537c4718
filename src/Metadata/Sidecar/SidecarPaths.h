// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Files/FileUtil.h"

#include <filesystem>
#include <string>

namespace vt {

// The standardized path with its symbolic links resolved as far as the path exists, so that
// two spellings of one file (through a link, or a link to a folder) compare equal. Falls
// back to the standardized path when the file system cannot be asked.
std::filesystem::path resolvedPath(const std::filesystem::path& path);

using platform::lowercaseExtension;
std::string asciiLowercase(std::string text);

}  // namespace vt
