// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <string>

namespace vt {

// The name of an image's folder in the thumbnail cache: 64 lower-case hex digits of the
// SHA-256 of its path as given (not standardized, no trailing slash).
std::string imageFolderName(const std::filesystem::path& image);

}  // namespace vt
