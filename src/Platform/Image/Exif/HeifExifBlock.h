// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vt::platform::detail {

// The EXIF block of a HEIF file's primary image, from its TIFF header on (the offset that
// HEIF puts before it skipped); nothing when the file or the image has none.
std::optional<std::string> heifExifBlock(const std::filesystem::path& path);

}  // namespace vt::platform::detail
