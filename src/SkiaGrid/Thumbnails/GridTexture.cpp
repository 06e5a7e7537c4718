// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaGrid/Thumbnails/GridTexture.h"

#include <algorithm>

namespace vt {

namespace {

// Each pixel the rounded mean of the 2 × 2 block above it; an odd last column or row is
// averaged with itself. Premultiplied samples average correctly as they are.
TextureRef halve(const CPUTexture& source) {
    // An odd side rounds down, so 5 pixels give 2, while a side of 1 stays 1 instead of becoming
    // 0.
    const int width = std::max(1, source.width() / 2);
    const int height = std::max(1, source.height() / 2);
    auto level = CPUTexture::make(width, height, PixelFormat::rgba8);
    if (!level) return nullptr;
    const std::size_t inStride = source.rowBytes();
    const std::size_t outStride = level->rowBytes();
    for (int y = 0; y < height; ++y) {
        // The clamp matters for a source one pixel high: both rows are then row 0, and the mean
        // takes it twice. The columns below do the same for a width of 1.
        const std::uint8_t* row0 = source.data() + std::size_t(std::min(2 * y, source.height() - 1)) * inStride;
        const std::uint8_t* row1 = source.data() + std::size_t(std::min(2 * y + 1, source.height() - 1)) * inStride;
        std::uint8_t* out = level->data() + std::size_t(y) * outStride;
        for (int x = 0; x < width; ++x) {
            const std::size_t c0 = std::size_t(std::min(2 * x, source.width() - 1)) * 4;
            const std::size_t c1 = std::size_t(std::min(2 * x + 1, source.width() - 1)) * 4;
            // Adding 2 before the division rounds to nearest: 10, 11, 11 and 11 sum to 43, and 45
            // / 4 gives 11, not 10. Four samples of 255 still give 255, so the cast loses nothing.
            for (int k = 0; k < 4; ++k)
                out[std::size_t(x) * 4 + k] =
                    static_cast<std::uint8_t>((row0[c0 + k] + row0[c1 + k] + row1[c0 + k] + row1[c1 + k] + 2) / 4);
        }
    }
    return level;
}

}  // namespace

GridTexture::GridTexture(std::vector<TextureRef> levels) : levels_(std::move(levels)) {
    // Counts whole rows, with any padding, and widens before multiplying so that a large bitmap
    // does not overflow an int.
    for (const auto& level : levels_) bytes_ += std::int64_t(level->rowBytes()) * level->height();
}

std::shared_ptr<const GridTexture> GridTexture::single(TextureRef bitmap) {
    if (!bitmap) return nullptr;
    return std::make_shared<const GridTexture>(std::vector<TextureRef>{std::move(bitmap)});
}

std::shared_ptr<const GridTexture> GridTexture::withMipmaps(TextureRef bitmap) {
    if (!bitmap) return nullptr;
    std::vector<TextureRef> levels{bitmap};
    // halve reads and writes four bytes per pixel, so other formats get no further levels.
    if (bitmap->format() == PixelFormat::rgba8) {
        // A longer side of 256 gives levels of 256, 128, 64 and 32; half of 32 is 16, which ends
        // the chain.
        while (std::max(levels.back()->width(), levels.back()->height()) / 2 >= kSmallestLevelSide) {
            auto next = halve(*levels.back());
            if (!next) break;
            levels.push_back(std::move(next));
        }
    }
    return std::make_shared<const GridTexture>(std::move(levels));
}

const CPUTexture& GridTexture::levelForDrawnSize(double pixelWidth, double pixelHeight) const {
    // Goes from the smallest level up, so the first that fits is the answer: for a 256 × 192
    // bitmap drawn at 100 × 75 it is the 128 × 96 level.
    for (auto level = levels_.rbegin(); level != levels_.rend(); ++level)
        if ((*level)->width() >= pixelWidth && (*level)->height() >= pixelHeight) return **level;
    // No level is large enough, so the full bitmap is the closest. This needs at least one level
    // in the list.
    return *levels_.front();
}

}  // namespace vt
