// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Decoder/PictureMap.h"
#include "Platform/Image/Picture.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vt {

// Pictures of vector documents (SVG, PDF, Illustrator, EPS), the placeholder tile, and the
// refusal of vector documents where a photograph is required. Every operation but
// rejectIfVectorDocument may run on any thread, several at once.
class VectorDocumentRenderer {
public:
    // How long the document thumbnailer may take before its answer is given up, in seconds.
    static constexpr int kThumbnailTimeoutSeconds = 20;

    // Renders once at the largest size (kept within 16…4096) and redraws the smaller sizes;
    // never enlarges. Sizes of 0 or less are dropped.
    static PictureMap renderThumbnails(const std::filesystem::path& url, std::vector<int> sizes);
    // Page 1 of a PDF-readable file, its long side maxPixelSize; null when it has no page.
    static platform::Picture renderPDFFirstPage(const std::filesystem::path& url, int maxPixelSize);
    // The document thumbnailer (librsvg for SVG, Ghostscript for everything else), waited for
    // at most kThumbnailTimeoutSeconds on the process clock; at most maxPixelSize.
    static platform::Picture renderQuickLook(const std::filesystem::path& url, int maxPixelSize);
    // Scaled so that the long side is the target (sides rounded, at least 1), 8-bit sRGB.
    static platform::Picture redraw(const platform::Picture& image, int targetLongSide);
    // The square tile with the upper-cased extension ("?" for none), 32…1024 pixels.
    static platform::Picture placeholderImage(const std::filesystem::path& url, int pixelSize);

    // Shows the refusal to the user; installed by the application (the alert is a window).
    using AlertPresenter = std::function<void(const std::string& messageText, const std::string& informativeText)>;
    static void setAlertPresenter(AlertPresenter presenter);
    // Whether a presenter is installed (without one the refusal is only logged).
    static bool hasAlertPresenter();
    // True when the file is a vector document: then the refusal is logged and shown, and the
    // caller opens nothing. Main thread.
    static bool rejectIfVectorDocument(const std::filesystem::path& url);
};

}  // namespace vt
