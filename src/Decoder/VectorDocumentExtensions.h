// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Files/FileUtil.h"

#include <filesystem>
#include <set>
#include <string>

namespace vt {

// "svg", "pdf", "ai", "eps": a file is a vector document when the lower-cased extension of
// its path is in this set. Built once, on first use, thread-safely.
const std::set<std::string>& vectorDocumentExtensions();
// "pdf", "ai", "eps": tried with the PDF renderer before the document thumbnailer.
const std::set<std::string>& pdfRenderableExtensions();

using platform::lowercaseExtension;
bool isVectorDocument(const std::filesystem::path& path);

}  // namespace vt
