// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/Core/BandThreadPool.h"
#include "Develop/Geometry/ImageGeometry.h"
#include "Develop/Geometry/TexelAccess.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vt {

namespace {

// One bilinear tap pair along an axis: the two source positions and the weight of the second.
struct Tap {
    int first;
    int second;
    float weight;
};

// The taps of each destination position along an axis of `size` source pixels, mapped at
// the destination centres, edges repeated.
std::vector<Tap> axisTaps(int size, int outSize) {
    const float step = static_cast<float>(size) / outSize;
    std::vector<Tap> taps(static_cast<std::size_t>(outSize));
    for (int i = 0; i < outSize; ++i) {
        const float position = (i + 0.5f) * step - 0.5f;
        const float floor = std::floor(position);
        taps[static_cast<std::size_t>(i)] = {std::clamp(static_cast<int>(floor), 0, size - 1),
                                             std::clamp(static_cast<int>(floor) + 1, 0, size - 1), position - floor};
    }
    return taps;
}

// Every half float widened, so that a tap is four loads instead of four conversions.
const float* halfToFloatTable() {
    static const std::vector<float> table = [] {
        std::vector<float> values(1u << 16);
        for (std::uint32_t h = 0; h < values.size(); ++h) values[h] = halfToFloat(static_cast<std::uint16_t>(h));
        return values;
    }();
    return table.data();
}

}  // namespace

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
    const std::vector<Tap> columns = axisTaps(w, outW);
    const std::vector<Tap> rows = axisTaps(h, outH);
    const float* widen = image->format() == PixelFormat::rgba16f ? halfToFloatTable() : nullptr;
    const CPUTexture& src = *image;
    CPUTexture& dst = *surface;
    BandThreadPool::shared().parallelFor((outH + 63) / 64, 0, [&](int band) {
        const int end = std::min(outH, (band + 1) * 64);
        for (int Y = band * 64; Y < end; ++Y) {
            const Tap& row = rows[static_cast<std::size_t>(Y)];
            const float ty = row.weight;
            const std::uint16_t* top = widen ? src.pixels<std::uint16_t>() + static_cast<std::size_t>(row.first) * w * 4 : nullptr;
            const std::uint16_t* bottom = widen ? src.pixels<std::uint16_t>() + static_cast<std::size_t>(row.second) * w * 4 : nullptr;
            std::uint16_t* out = dst.pixels<std::uint16_t>() + static_cast<std::size_t>(Y) * outW * 4;
            for (int X = 0; X < outW; ++X, out += 4) {
                const Tap& column = columns[static_cast<std::size_t>(X)];
                const float tx = column.weight;
                std::array<float, 4> a, b, c, d;
                if (widen) {
                    const std::uint16_t* pa = top + static_cast<std::size_t>(column.first) * 4;
                    const std::uint16_t* pb = top + static_cast<std::size_t>(column.second) * 4;
                    const std::uint16_t* pc = bottom + static_cast<std::size_t>(column.first) * 4;
                    const std::uint16_t* pd = bottom + static_cast<std::size_t>(column.second) * 4;
                    for (int k = 0; k < 4; ++k) {
                        a[k] = widen[pa[k]];
                        b[k] = widen[pb[k]];
                        c[k] = widen[pc[k]];
                        d[k] = widen[pd[k]];
                    }
                } else {
                    a = geometry::readTexel(src, column.first, row.first);
                    b = geometry::readTexel(src, column.second, row.first);
                    c = geometry::readTexel(src, column.first, row.second);
                    d = geometry::readTexel(src, column.second, row.second);
                }
                for (int k = 0; k < 4; ++k) {
                    const float v = a[k] * (1 - tx) * (1 - ty) + b[k] * tx * (1 - ty) + c[k] * (1 - tx) * ty + d[k] * tx * ty;
                    out[k] = floatToHalfNearestEven(v);
                }
            }
        }
    });
    return surface;
}

}  // namespace vt
