// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Dispatch/BandThreadPool.h"
#include "Develop/Geometry/ImageGeometry.h"
#include "Develop/Geometry/TexelAccess.h"

#include <algorithm>

namespace vt {

// Walks the output pixels in bands of 64 rows and reads for each the one source texel that belongs
// there, so the output has no gaps and nothing is blended. Orientation 1, values outside 2 to 8
// and a failed allocation give back the input itself.
TextureRef pbApplyExifOrientation(const TextureRef& image, int orientation) {
    if (!image) return nullptr;
    const int w = image->width();
    const int h = image->height();
    if (orientation < 2 || orientation > 8 || w <= 0 || h <= 0) return image;
    const bool swaps = orientation >= 5;
    const int outW = swaps ? h : w;
    const int outH = swaps ? w : h;
    auto surface = CPUTexture::make(outW, outH, PixelFormat::rgba16f);
    if (!surface) return image;

    // Output pixel (X, Y) reads the source pixel the EXIF meaning puts there.
    auto sourceOf = [=](int X, int Y, int& x, int& y) {
        // This maps output to source, the inverse of the turn itself. For a 3 × 2 image and
        // orientation 6 the output is 2 × 3, and its pixel (0, 0) reads source (0, 1): the bottom
        // left corner moves to the top left.
        switch (orientation) {
        case 2: x = w - 1 - X; y = Y; break;              // mirror left to right
        case 3: x = w - 1 - X; y = h - 1 - Y; break;      // 180°
        case 4: x = X; y = h - 1 - Y; break;              // mirror top to bottom
        case 5: x = Y; y = X; break;                      // transpose
        case 6: x = Y; y = h - 1 - X; break;              // 90° clockwise
        case 7: x = w - 1 - Y; y = h - 1 - X; break;      // transverse
        // Only 8 gets here, as the range check has already returned for other values.
        default: x = w - 1 - Y; y = X; break;             // 8: 90° counter-clockwise
        }
    };
    const CPUTexture& src = *image;
    CPUTexture& dst = *surface;
    platform::BandThreadPool::shared().parallelFor((outH + 63) / 64, 0, [&](int band) {
        const int end = std::min(outH, (band + 1) * 64);
        for (int Y = band * 64; Y < end; ++Y) {
            for (int X = 0; X < outW; ++X) {
                int x = 0, y = 0;
                sourceOf(X, Y, x, y);
                geometry::writeHalfTexel(dst, X, Y, geometry::readTexel(src, x, y));
            }
        }
    });
    return surface;
}

}  // namespace vt
