// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/Core/BandThreadPool.h"
#include "Develop/Geometry/ImageGeometry.h"
#include "Develop/Geometry/TexelAccess.h"

#include <algorithm>
#include <cmath>

namespace vt {

TextureRef pbDownscaleToLongEdge(const TextureRef& image, float longEdge) {
    if (!image) return nullptr;
    const int w = image->width();
    const int h = image->height();
    const int longer = std::max(w, h);
    if (w <= 0 || h <= 0 || !(longEdge < static_cast<float>(longer))) return image;

    using geometry::roundHalfAway;
    const double ratio = static_cast<double>(longEdge) / longer;
    const int outW = std::max(1, static_cast<int>(roundHalfAway(ratio * w)));
    const int outH = std::max(1, static_cast<int>(roundHalfAway(ratio * h)));
    auto surface = CPUTexture::make(outW, outH, PixelFormat::rgba16f);
    if (!surface) return image;

    // Bilinear taps at each destination centre mapped into the source, edges repeated.
    const float sx = static_cast<float>(w) / outW;
    const float sy = static_cast<float>(h) / outH;
    const CPUTexture& src = *image;
    CPUTexture& dst = *surface;
    BandThreadPool::shared().parallelFor((outH + 63) / 64, 0, [&](int band) {
        const int end = std::min(outH, (band + 1) * 64);
        for (int Y = band * 64; Y < end; ++Y) {
            const float v = (Y + 0.5f) * sy - 0.5f;
            const float fv = std::floor(v);
            const float ty = v - fv;
            const int y0 = std::clamp(static_cast<int>(fv), 0, h - 1);
            const int y1 = std::clamp(static_cast<int>(fv) + 1, 0, h - 1);
            for (int X = 0; X < outW; ++X) {
                const float u = (X + 0.5f) * sx - 0.5f;
                const float fu = std::floor(u);
                const float tx = u - fu;
                const int x0 = std::clamp(static_cast<int>(fu), 0, w - 1);
                const int x1 = std::clamp(static_cast<int>(fu) + 1, 0, w - 1);
                const auto a = geometry::readTexel(src, x0, y0);
                const auto b = geometry::readTexel(src, x1, y0);
                const auto c = geometry::readTexel(src, x0, y1);
                const auto d = geometry::readTexel(src, x1, y1);
                std::array<float, 4> out;
                for (int k = 0; k < 4; ++k) {
                    out[k] = a[k] * (1 - tx) * (1 - ty) + b[k] * tx * (1 - ty) + c[k] * (1 - tx) * ty + d[k] * tx * ty;
                }
                geometry::writeHalfTexel(dst, X, Y, out);
            }
        }
    });
    return surface;
}

}  // namespace vt
