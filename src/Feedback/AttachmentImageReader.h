// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Feedback/AttachmentImage.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace vt {

// Bytes opened as an image, upright: the formats of ImageSource, then SVG artwork, then the
// reader that the windowing side lends (BMP variants and ICO). Nothing when none reads
// them or the picture has more than attachmentMaxPixels pixels.
std::optional<AttachmentImage> openAttachmentImage(std::string_view bytes);

// A document file's picture: page 1 of a PDF (and PDF-based Illustrator) file, PostScript
// and EPS drawn by Ghostscript, SVG by librsvg, anything else as openAttachmentImage of
// `bytes` (the file's content, already read). Documents are drawn at one pixel per point.
std::optional<AttachmentImage> openDocumentImage(const std::filesystem::path& file, std::string_view bytes);

// Installed by the windowing side: reads what ImageSource does not (it must respect
// attachmentMaxPixels itself). Main thread.
using LentImageReader = std::function<std::optional<AttachmentImage>(std::string_view bytes)>;
void setLentImageReader(LentImageReader reader);
bool hasLentImageReader();

}  // namespace vt
