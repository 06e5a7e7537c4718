// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vt {

// The extensions a sidecar's image may have, in the order they are tried: the RAW formats
// sorted, then "raw", "jpg", "jpeg", "png", "tiff", "tif", "bmp", "gif" and every HEIF spelling
// ("heic", "heif", "hif").
// Built once per process.
const std::vector<std::string>& sidecarImageExtensions();

// The image in `folder` that a sidecar with the base name `baseName` (its file name without
// the sidecar extension) belongs to. A base name that already ends in a candidate extension
// names the image itself, matched ignoring case; any other is tried with each candidate
// extension appended. Hidden files never match; an unreadable folder holds nothing.
std::optional<std::filesystem::path> imageForSidecar(const std::filesystem::path& folder, const std::string& baseName);

}  // namespace vt
