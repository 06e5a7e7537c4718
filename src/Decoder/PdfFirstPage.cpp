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

}  // namespace

platform::Picture renderPdfFirstPage(const std::filesystem::path& file, int maxPixelSize) {
    if (maxPixelSize <= 0) return {};
    std::lock_guard<std::mutex> lock(popplerLock());
    poppler::set_debug_error_function(quiet, nullptr);
    std::unique_ptr<poppler::document> document(poppler::document::load_from_file(file.string()));
    if (!document || document->is_locked() || document->pages() < 1) return {};
    std::unique_ptr<poppler::page> page(document->create_page(0));
    if (!page) return {};
    poppler::rectf box = page->page_rect(poppler::crop_box);
    if (box.width() < 1.0 || box.height() < 1.0) {
        box = page->page_rect(poppler::media_box);
        if (box.width() < 1.0 || box.height() < 1.0) return {};
    }
    const int rotation = rotationDegrees(page->orientation());
    const bool turned = rotation == 90 || rotation == 270;
    const double effectiveWidth = turned ? box.height() : box.width();
    const double effectiveHeight = turned ? box.width() : box.height();
    const double scale = double(maxPixelSize) / std::max(effectiveWidth, effectiveHeight);
    const int width = std::max(1, int(std::lround(effectiveWidth * scale)));
    const int height = std::max(1, int(std::lround(effectiveHeight * scale)));

    poppler::page_renderer renderer;
    renderer.set_render_hints(poppler::page_renderer::antialiasing | poppler::page_renderer::text_antialiasing);
    renderer.set_image_format(poppler::image::format_argb32);
    renderer.set_paper_color(0xFFFFFFFF);
    // The page's own rotation is applied by the renderer.
    poppler::image image = renderer.render_page(page.get(), 72.0 * scale, 72.0 * scale, 0, 0, width, height);
    if (!image.is_valid() || image.width() <= 0 || image.height() <= 0) return {};
    platform::Picture picture = pictureFromCairoARGB32(reinterpret_cast<const std::uint8_t*>(image.const_data()),
                                                       image.width(), image.height(), std::size_t(image.bytes_per_row()), true);
    if (!picture.isNull() && (picture.width() != width || picture.height() != height)) {
        auto exact = platform::resizePicture(picture, width, height);
        if (exact) picture = std::move(*exact);
    }
    return picture;
}

}  // namespace vt
