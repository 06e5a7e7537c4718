// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Files/FileUtil.h"

#include <filesystem>
#include <set>
#include <string>

namespace vt {

// Every spelling of SVG (compressed ".svgz" too), PDF, Illustrator and EPS documents in the
// type table: a file is a vector document when the lower-cased extension of its path is in
// this set. Built once, on first use, thread-safely.
const std::set<std::string>& vectorDocumentExtensions();
// The PDF, Illustrator and EPS spellings: tried with the PDF renderer before the document
// thumbnailer.
const std::set<std::string>& pdfRenderableExtensions();
// "svg", "svgz": drawn by the SVG renderer.
const std::set<std::string>& svgExtensions();

using platform::lowercaseExtension;
bool isVectorDocument(const std::filesystem::path& path);

}  // namespace vt
