// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace vt::platform::detail {

// The metadata blocks of one type ("Exif", "mime") of a HEIF file's primary image, in file
// order; with a content type, only the blocks that declare it. Blocks that are empty or
// larger than `maxSize` are skipped. Empty when the file cannot be read.
std::vector<std::string> heifMetadataBlocks(const std::filesystem::path& path, const char* type,
                                            const char* contentType, std::size_t maxSize);

}  // namespace vt::platform::detail
