// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Develop/Core/CPUTexture.h"

#include <vector>

namespace vt {

// A display image with its successive halvings (2 × 2 box averages), so a preview drawn
// much smaller than the image samples a level near its own size instead of skipping pixels.
// Immutable once made; copies share the levels.
class DisplayMipChain {
public:
    DisplayMipChain() = default;
    // Level 0 is the image; halvings stop at a long side of 64 pixels. Only RGBA half images
    // get halvings.
    explicit DisplayMipChain(const TextureRef& image);

    bool empty() const { return levels_.empty(); }
    int levelCount() const { return static_cast<int>(levels_.size()); }
    const TextureRef& level(int index) const { return levels_[static_cast<std::size_t>(index)]; }
    const TextureRef& base() const { return levels_.front(); }
    // The smallest level still at least `width` × `height` pixels (level 0 when none is).
    int levelFor(float width, float height) const;

private:
    std::vector<TextureRef> levels_;
};

}  // namespace vt
