// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feedback/AttachmentImageReader.h"

#include "Decoder/GhostscriptRenderer.h"
#include "Decoder/PdfFirstPage.h"
#include "Decoder/SvgRenderer.h"
#include "Decoder/VectorDocumentRenderer.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Image/ImageSource.h"
#include "Platform/Image/Resampler.h"

#include <algorithm>
#include <cmath>

namespace vt {

namespace fs = std::filesystem;

namespace {

// Documents are drawn at one pixel per point; a page or drawing claiming more than this on
// its long side is drawn smaller (a poster-sized page still fits).
constexpr double kMaxDocumentPoints = 8192;

LentImageReader& lentReader() {
    static LentImageReader reader;
    return reader;
}

bool looksLikeSVG(std::string_view bytes) {
    const std::string_view head = bytes.substr(0, 64 * 1024);
    return head.find("<svg") != std::string_view::npos;
}

// The document's size in points, capped, and its picture drawn at that size.
std::optional<AttachmentImage> drawn(double width, double height,
                                     const std::function<platform::Picture(int longSide)>& draw) {
    if (!(width > 0) || !(height > 0)) return std::nullopt;
    const double shrink = std::min(1.0, kMaxDocumentPoints / std::max(width, height));
    width *= shrink;
    height *= shrink;
    const int w = std::max(1, int(std::lround(width)));
    const int h = std::max(1, int(std::lround(height)));
    platform::Picture picture = draw(std::max(w, h));
    if (picture.isNull()) return std::nullopt;
    if (picture.width() != w || picture.height() != h) {
        auto exact = platform::resizePicture(picture, w, h);
        if (!exact) return std::nullopt;
        picture = std::move(*exact);
    }
    AttachmentImage image;
    image.pixels = std::move(picture);
    image.pointWidth = width;
    image.pointHeight = height;
    return image;
}

std::optional<AttachmentImage> openSVG(std::string_view bytes) {
    const auto size = svgIntrinsicSizeOfData(bytes);
    if (!size) return std::nullopt;
    return drawn(size->width, size->height, [&](int longSide) {
        auto picture = renderSvgData(bytes, longSide);
        return picture ? std::move(*picture) : platform::Picture();
    });
}

bool isPDF(std::string_view bytes) {
    // Readers accept the header anywhere in the first kilobyte.
    return bytes.substr(0, 1024).find("%PDF-") != std::string_view::npos;
}

bool isPostScript(std::string_view bytes) {
    return bytes.rfind("%!", 0) == 0 || bytes.rfind("\xC5\xD0\xD3\xC6", 0) == 0;
}

}  // namespace

void setLentImageReader(LentImageReader reader) {
    lentReader() = std::move(reader);
}

bool hasLentImageReader() {
    return bool(lentReader());
}

std::optional<AttachmentImage> openAttachmentImage(std::string_view bytes) {
    if (bytes.empty()) return std::nullopt;
    if (auto source = platform::ImageSource::fromBytes(std::string(bytes))) {
        const auto& properties = source->properties();
        if (std::int64_t(properties.pixelWidth) * properties.pixelHeight > attachmentMaxPixels) return std::nullopt;
        auto picture = source->decode(true);
        if (picture && !picture->isNull()) return AttachmentImage::fromPicture(std::move(*picture));
        // Headers we read but pixels we do not (run-length BMP): the lent reader may.
    }
    if (looksLikeSVG(bytes))
        if (auto svg = openSVG(bytes)) return svg;
    if (const LentImageReader& reader = lentReader()) return reader(bytes);
    return std::nullopt;
}

std::optional<AttachmentImage> openDocumentImage(const fs::path& file, std::string_view bytes) {
    if (isPDF(bytes)) {
        const auto page = pdfFirstPageSize(file);
        if (!page) return std::nullopt;
        return drawn(page->width, page->height, [&](int longSide) { return renderPdfFirstPage(file, longSide); });
    }
    if (isPostScript(bytes)) {
        // Without a bounding box a PostScript page is taken as US Letter.
        const BoundingBox box = postScriptBoundingBox(file).value_or(BoundingBox{612, 792});
        return drawn(box.width, box.height,
                     [&](int longSide) { return VectorDocumentRenderer::renderQuickLook(file, longSide); });
    }
    const std::string ext = platform::lowercaseExtension(file);
    // librsvg reads gzip-compressed drawings too.
    if (ext == "svg" || ext == "svgz") return openSVG(bytes);
    return openAttachmentImage(bytes);
}

}  // namespace vt
