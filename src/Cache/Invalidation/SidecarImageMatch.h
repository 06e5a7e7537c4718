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

// The images in `folder` a sidecar with the base name `baseName` (its file name without the
// sidecar extension) is named after, by name alone: a base name that already ends in a
// candidate extension names the image itself, matched ignoring case; any other is tried with
// each candidate extension appended. For a sidecar no photo reads (or that is gone), whose
// owner can no longer be told. Hidden files never match; an unreadable folder holds nothing.
std::vector<std::filesystem::path> imagesForSidecar(const std::filesystem::path& folder, const std::string& baseName);

}  // namespace vt
