// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace vt {

// The type identifiers of the files the browser lists as images (10 entries).
const std::set<std::string>& browserImageTypes();

// Whether the browser lists the file as an image: camera RAW extensions (letter case
// ignored) always, otherwise when the extension's type conforms to one of `types`. The
// sidecar naming asks the same question, so that every photo the grid shows gets a sidecar
// of its own.
bool isImageFile(const std::filesystem::path& url, const std::set<std::string>& types);
// The same test against `browserImageTypes`, remembered per lower-cased extension for the
// life of the process. For callers that test many files one by one.
bool isImageFileCached(const std::filesystem::path& url);

}  // namespace vt
