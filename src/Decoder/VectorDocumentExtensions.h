// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace vt {

// "svg", "pdf", "ai", "eps": a file is a vector document when the lower-cased extension of
// its path is in this set. Built once, on first use, thread-safely.
const std::set<std::string>& vectorDocumentExtensions();
// "pdf", "ai", "eps": tried with the PDF renderer before the document thumbnailer.
const std::set<std::string>& pdfRenderableExtensions();

// The path's extension without its dot, lower-cased (ASCII); empty when there is none.
std::string lowercaseExtension(const std::filesystem::path& path);
bool isVectorDocument(const std::filesystem::path& path);

}  // namespace vt
