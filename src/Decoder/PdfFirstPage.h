// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Image/Picture.h"

#include <filesystem>
#include <optional>

namespace vt {

// Page 1 of a PDF (or PDF-based Illustrator) file on opaque white, its crop box (the media
// box when the crop box is under a point) turned by the page's rotation and scaled so that
// the long side is maxPixelSize; 8-bit sRGB. Null when the file has no drawable page.
platform::Picture renderPdfFirstPage(const std::filesystem::path& file, int maxPixelSize);

// The size in points of what renderPdfFirstPage draws (the turned crop or media box);
// nothing when the file has no drawable page.
struct PdfPageSize {
    double width = 0;
    double height = 0;
};
std::optional<PdfPageSize> pdfFirstPageSize(const std::filesystem::path& file);

}  // namespace vt
