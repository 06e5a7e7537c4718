// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Develop/Core/CPUTexture.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vt {

// A thumbnail as the grid draws it: an RGBA8 premultiplied bitmap with a short chain of
// halved copies, so that a cell far smaller than the bitmap samples a level near its own
// size and stays sharp instead of aliasing. Immutable once made; shared between threads.
class GridTexture {
public:
    // Levels stop before the longer side would fall below this: no cell is drawn smaller.
    static constexpr int kSmallestLevelSide = 32;

    // The bitmap with its halved levels; the bitmap alone when it is not RGBA8, and fewer
    // levels when one cannot be allocated. Null for a null bitmap.
    static std::shared_ptr<const GridTexture> withMipmaps(TextureRef bitmap);
    // The bitmap alone. Null for a null bitmap.
    static std::shared_ptr<const GridTexture> single(TextureRef bitmap);

    int width() const { return levels_.front()->width(); }
    int height() const { return levels_.front()->height(); }
    std::size_t levelCount() const { return levels_.size(); }
    // Level 0 is the bitmap itself; each further level has half its sides (at least 1).
    const CPUTexture& level(std::size_t index) const { return *levels_[index]; }
    // The smallest level whose sides both reach the drawn size in device pixels.
    const CPUTexture& levelForDrawnSize(double pixelWidth, double pixelHeight) const;
    // Bytes of all levels.
    std::int64_t byteSize() const { return bytes_; }

    explicit GridTexture(std::vector<TextureRef> levels);

private:
    std::vector<TextureRef> levels_;
    std::int64_t bytes_ = 0;
};

using GridTextureRef = std::shared_ptr<const GridTexture>;

}  // namespace vt
