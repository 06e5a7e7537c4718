// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/Geometry/ImageGeometry.h"
#include "Develop/Geometry/TexelAccess.h"

#include <algorithm>
#include <cstring>

namespace vt {

// Rounds a rectangle given in fractions to whole pixel bounds and copies those rows into a new
// texture of the same format. A full-frame, empty or inverted rectangle, or a failed allocation,
// gives back the input itself, so the result may be the very texture passed in.
TextureRef pbCropImageNormalized(const TextureRef& image, float left, float top, float right,
                                 float bottom) {
    if (!image) return nullptr;
    const int w = image->width();
    const int h = image->height();
    if (left <= 0.0005f && top <= 0.0005f && right >= 0.9995f && bottom >= 0.9995f) return image;
    if (!(left < right && top < bottom) || w <= 0 || h <= 0) return image;

    using geometry::roundHalfAway;
    const int L = std::clamp(static_cast<int>(roundHalfAway(std::max(left, 0.0f) * double(w))), 0, w - 1);
    const int T = std::clamp(static_cast<int>(roundHalfAway(std::max(top, 0.0f) * double(h))), 0, h - 1);
    // The far edges stay at least one pixel past the near ones: on a width of 100, 0.501 to 0.504
    // rounds to 50 at both ends, and R becomes 51.
    const int R = std::max(std::min(static_cast<int>(roundHalfAway(std::min(right, 1.0f) * double(w))), w), L + 1);
    const int B = std::max(std::min(static_cast<int>(roundHalfAway(std::min(bottom, 1.0f) * double(h))), h), T + 1);
    if (L == 0 && T == 0 && R == w && B == h) return image;

    auto subset = CPUTexture::make(R - L, B - T, image->format());
    if (!subset) return image;
    const std::size_t bpp = image->bytesPerPixel();
    for (int y = T; y < B; ++y) {
        std::memcpy(subset->data() + static_cast<std::size_t>(y - T) * subset->rowBytes(),
                    image->data() + static_cast<std::size_t>(y) * image->rowBytes() + L * bpp,
                    subset->rowBytes());
    }
    return subset;
}

}  // namespace vt
