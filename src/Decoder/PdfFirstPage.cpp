// SPDX-License-Identifier: GPL-3.0-or-later
#include "Decoder/PdfFirstPage.h"

#include "Decoder/CairoPicture.h"
#include "Platform/Image/Resampler.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

namespace vt {

namespace {

// Opens page 1 of a PDF with poppler, then either reports its size or draws it as a picture. Both
// entry points take the same process-wide lock before touching poppler and go through one helper,
// which hands back the document, the page and the size already turned by the page's rotation.
// Drawing derives its scale and target sides from that size, so the reported and drawn proportions
// agree. A file that cannot be opened or drawn gives an empty optional or a null picture.
void quiet(const std::string&, void*) {}

// poppler's global state is shared by every document; one render at a time keeps it sound.
std::mutex& popplerLock() {
    static std::mutex lock;
    return lock;
}

int rotationDegrees(poppler::page::orientation_enum orientation) {
    switch (orientation) {
        case poppler::page::landscape: return 90;
        case poppler::page::upside_down: return 180;
        case poppler::page::seascape: return 270;
        default: return 0;
    }
}

// The page depends on its document, so it is declared after it: members are destroyed in reverse
// order and the page goes first.
struct FirstPage {
    std::unique_ptr<poppler::document> document;
    std::unique_ptr<poppler::page> page;
    PdfPageSize size;  // turned by the page's rotation
};

// Opens page 1; call with popplerLock held.
std::optional<FirstPage> openFirstPage(const std::filesystem::path& file) {
    poppler::set_debug_error_function(quiet, nullptr);
    FirstPage first;
    first.document.reset(poppler::document::load_from_file(file.string()));
    // A document that still needs a password counts as having no page, and the page count is
    // checked before page 0 is requested.
    if (!first.document || first.document->is_locked() || first.document->pages() < 1) return std::nullopt;
    first.page.reset(first.document->create_page(0));
    if (!first.page) return std::nullopt;
    poppler::rectf box = first.page->page_rect(poppler::crop_box);
    // Boxes under one point on a side are refused, which also keeps the later division by the long
    // side away from zero.
    if (box.width() < 1.0 || box.height() < 1.0) {
        box = first.page->page_rect(poppler::media_box);
        if (box.width() < 1.0 || box.height() < 1.0) return std::nullopt;
    }
    const int rotation = rotationDegrees(first.page->orientation());
    const bool turned = rotation == 90 || rotation == 270;
    // A quarter turn swaps the sides: a 612 × 792 box with rotation 90 is reported as 792 × 612.
    first.size = {turned ? box.height() : box.width(), turned ? box.width() : box.height()};
    return first;
}

}  // namespace

std::optional<PdfPageSize> pdfFirstPageSize(const std::filesystem::path& file) {
    std::lock_guard<std::mutex> lock(popplerLock());
    auto first = openFirstPage(file);
    if (!first) return std::nullopt;
    return first->size;
}

platform::Picture renderPdfFirstPage(const std::filesystem::path& file, int maxPixelSize) {
    if (maxPixelSize <= 0) return {};
    // Declared before the opened page, so the lock is released only after the page and document
    // are destroyed.
    std::lock_guard<std::mutex> lock(popplerLock());
    auto first = openFirstPage(file);
    if (!first) return {};
    poppler::page* page = first->page.get();
    const double effectiveWidth = first->size.width;
    const double effectiveHeight = first->size.height;
    // Pixels per point. For 612 × 792 points and a limit of 1024 it is about 1.293, giving 791 ×
    // 1024; the renderer gets it as 72 × scale dots per inch. The floor of 1 keeps very thin pages
    // drawable.
    const double scale = double(maxPixelSize) / std::max(effectiveWidth, effectiveHeight);
    const int width = std::max(1, int(std::lround(effectiveWidth * scale)));
    const int height = std::max(1, int(std::lround(effectiveHeight * scale)));

    poppler::page_renderer renderer;
    renderer.set_render_hints(poppler::page_renderer::antialiasing | poppler::page_renderer::text_antialiasing);
    renderer.set_image_format(poppler::image::format_argb32);
    renderer.set_paper_color(0xFFFFFFFF);
    // The page's own rotation is applied by the renderer.
    poppler::image image = renderer.render_page(page, 72.0 * scale, 72.0 * scale, 0, 0, width, height);
    if (!image.is_valid() || image.width() <= 0 || image.height() <= 0) return {};
    platform::Picture picture = pictureFromCairoARGB32(reinterpret_cast<const std::uint8_t*>(image.const_data()),
                                                       image.width(), image.height(), std::size_t(image.bytes_per_row()), true);
    // If the raster's sides differ from those requested it is resampled to them; should that fail,
    // the raster is returned at its own size.
    if (!picture.isNull() && (picture.width() != width || picture.height() != height)) {
        auto exact = platform::resizePicture(picture, width, height);
        if (exact) picture = std::move(*exact);
    }
    return picture;
}

}  // namespace vt
