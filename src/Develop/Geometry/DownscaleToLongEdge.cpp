// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Dispatch/BandThreadPool.h"
#include "Develop/Geometry/ImageGeometry.h"
#include "Develop/Geometry/TexelAccess.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace vt {

namespace {

// One bilinear tap pair along an axis: the two source positions and the weight of the second.
struct Tap {
    int first;
    int second;
    // Share of `second` in the blend, the fractional part of the mapped position. Where clamping
    // makes both positions equal it has no effect.
    float weight;
};

// The taps of each destination position along an axis of `size` source pixels, mapped at
// the destination centres, edges repeated.
std::vector<Tap> axisTaps(int size, int outSize) {
    const float step = static_cast<float>(size) / outSize;
    std::vector<Tap> taps(static_cast<std::size_t>(outSize));
    for (int i = 0; i < outSize; ++i) {
        // The half-pixel offsets line up pixel centres; without them the picture would shift
        // towards the top left. From 8 pixels to 2 the step is 4 and the positions are 1.5 and
        // 5.5, so the taps are 1, 2 and 5, 6, each weighted one half; the texels between are not
        // read.
        const float position = (i + 0.5f) * step - 0.5f;
        const float floor = std::floor(position);
        // A one-pixel axis maps to position 0 and its second tap, 1, is clamped back to 0.
        taps[static_cast<std::size_t>(i)] = {std::clamp(static_cast<int>(floor), 0, size - 1),
                                             std::clamp(static_cast<int>(floor) + 1, 0, size - 1), position - floor};
    }
    return taps;
}

// Every half float widened, so that a tap is four loads instead of four conversions.
const float* halfToFloatTable() {
    // Built on the first call, which the language makes safe between threads for a local static,
    // then only read. The 65536 floats take 256 KB.
    static const std::vector<float> table = [] {
        std::vector<float> values(1u << 16);
        // The counter is wider than 16 bits because a 16-bit one would wrap to 0 before reaching
        // the table's size.
        for (std::uint32_t h = 0; h < values.size(); ++h) values[h] = halfToFloat(static_cast<std::uint16_t>(h));
        return values;
    }();
    return table.data();
}

// The destination texel from its four taps, each channel weighted as (1 - tx) (1 - ty),
// tx (1 - ty), (1 - tx) ty and tx ty in that order, rounded to the nearest even half.
inline void blendTaps(const float* a, const float* b, const float* c, const float* d, float tx, float ty,
                      std::uint16_t* out) {
    for (int k = 0; k < 4; ++k) {
        // Both downscale functions blend through this one expression, which keeps their results
        // equal. Regrouping the products can change the last bit of the float and so the half it
        // rounds to.
        const float v = a[k] * (1 - tx) * (1 - ty) + b[k] * tx * (1 - ty) + c[k] * (1 - tx) * ty + d[k] * tx * ty;
        out[k] = floatToHalfNearestEven(v);
    }
}

// The destination size for a long edge: nothing when the image is not larger than it.
std::optional<std::pair<int, int>> downscaledSize(int w, int h, float longEdge) {
    const int longer = std::max(w, h);
    // The negated comparison also turns away a NaN long edge.
    if (w <= 0 || h <= 0 || !(longEdge < static_cast<float>(longer))) return std::nullopt;
    using geometry::roundHalfAway;
    const double ratio = static_cast<double>(longEdge) / longer;
    // 6000 × 4000 at 1024 gives 1024 × 683, the short side rounded from 682.67. The minimum of one
    // keeps thin strips alive: 10000 × 3 at 1000 would otherwise round 0.3 down to no rows.
    return std::pair{std::max(1, static_cast<int>(roundHalfAway(ratio * w))),
                     std::max(1, static_cast<int>(roundHalfAway(ratio * h)))};
}

}  // namespace

// Works out the taps once per column and per row, then blends four source texels for each output
// pixel. The output is half float whatever the source format, except when the input itself is
// returned.
TextureRef pbDownscaleToLongEdge(const TextureRef& image, float longEdge) {
    if (!image) return nullptr;
    const int w = image->width();
    const int h = image->height();
    const auto size = downscaledSize(w, h, longEdge);
    if (!size) return image;
    const auto [outW, outH] = *size;
    auto surface = CPUTexture::make(outW, outH, PixelFormat::rgba16f);
    if (!surface) return image;

    // Bilinear taps at each destination centre mapped into the source, edges repeated.
    const std::vector<Tap> columns = axisTaps(w, outW);
    const std::vector<Tap> rows = axisTaps(h, outH);
    // Null also serves as the flag for any other source format, which the loop then reads through
    // readTexel.
    const float* widen = image->format() == PixelFormat::rgba16f ? halfToFloatTable() : nullptr;
    const CPUTexture& src = *image;
    CPUTexture& dst = *surface;
    // The division rounds up so that a partial last band is covered: 130 rows make 3 bands, the
    // last holding rows 128 and 129. Each band writes only its own rows, so the bands need no
    // lock.
    platform::BandThreadPool::shared().parallelFor((outH + 63) / 64, 0, [&](int band) {
        const int end = std::min(outH, (band + 1) * 64);
        for (int Y = band * 64; Y < end; ++Y) {
            const Tap& row = rows[static_cast<std::size_t>(Y)];
            const float ty = row.weight;
            // Counted in channels, four to a pixel; the offsets rely on rows lying back to back
            // without padding.
            const std::size_t rowLength = static_cast<std::size_t>(w) * 4;
            const std::uint16_t* top = widen ? src.pixels<std::uint16_t>() + row.first * rowLength : nullptr;
            const std::uint16_t* bottom = widen ? src.pixels<std::uint16_t>() + row.second * rowLength : nullptr;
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
                blendTaps(a.data(), b.data(), c.data(), d.data(), tx, ty, out);
            }
        }
    });
    return surface;
}

// Null stands for "nothing to downscale" as well as for failure, since there is no texture here to
// hand back as pbDownscaleToLongEdge does. Only two widened source rows are held per running band
// instead of the whole image.
TextureRef pbDownscaleRgbFloatToLongEdge(const float* rgb, int w, int h, float longEdge) {
    if (!rgb) return nullptr;
    const auto size = downscaledSize(w, h, longEdge);
    if (!size) return nullptr;
    const auto [outW, outH] = *size;
    auto surface = CPUTexture::make(outW, outH, PixelFormat::rgba16f);
    if (!surface) return nullptr;

    const std::vector<Tap> columns = axisTaps(w, outW);
    const std::vector<Tap> rows = axisTaps(h, outH);
    const float* widen = halfToFloatTable();
    const float one = widen[pbFloatToHalf(1.0f)];
    CPUTexture& dst = *surface;
    platform::BandThreadPool::shared().parallelFor((outH + 63) / 64, 0, [&](int band) {
        // Source rows as the RGBA half image would hold them, widened again: the two most
        // recent, as consecutive destination rows mostly share theirs.
        std::vector<float> cache[2] = {std::vector<float>(static_cast<std::size_t>(w) * 4),
                                       std::vector<float>(static_cast<std::size_t>(w) * 4)};
        // No row is numbered -1, so both slots start empty.
        int cached[2] = {-1, -1};
        auto sourceRow = [&](int y, int keep) -> const float* {
            for (int slot = 0; slot < 2; ++slot)
                if (cached[slot] == y) return cache[slot].data();
            // The slot holding `keep`, the other row this output row needs, must survive, or the
            // second call could overwrite the data `top` points to. Moving from rows 4 and 5 to 5
            // and 6, row 5 is found in its slot and 6 replaces 4.
            const int slot = cached[0] == keep ? 1 : 0;
            const float* in = rgb + static_cast<std::size_t>(y) * w * 3;
            float* row = cache[slot].data();
            for (int x = 0; x < w; ++x, in += 3, row += 4) {
                // The trip through half and back drops the precision a half image could not hold;
                // blending the raw floats could round to a different result than
                // pbDownscaleToLongEdge gives.
                row[0] = widen[pbFloatToHalf(in[0])];
                row[1] = widen[pbFloatToHalf(in[1])];
                row[2] = widen[pbFloatToHalf(in[2])];
                row[3] = one;
            }
            cached[slot] = y;
            return cache[slot].data();
        };
        const int end = std::min(outH, (band + 1) * 64);
        for (int Y = band * 64; Y < end; ++Y) {
            const Tap& row = rows[static_cast<std::size_t>(Y)];
            const float* top = sourceRow(row.first, row.second);
            const float* bottom = sourceRow(row.second, row.first);
            std::uint16_t* out = dst.pixels<std::uint16_t>() + static_cast<std::size_t>(Y) * outW * 4;
            for (int X = 0; X < outW; ++X, out += 4) {
                const Tap& column = columns[static_cast<std::size_t>(X)];
                const std::size_t left = static_cast<std::size_t>(column.first) * 4;
                const std::size_t right = static_cast<std::size_t>(column.second) * 4;
                blendTaps(top + left, top + right, bottom + left, bottom + right, column.weight, row.weight, out);
            }
        }
    });
    return surface;
}

}  // namespace vt
