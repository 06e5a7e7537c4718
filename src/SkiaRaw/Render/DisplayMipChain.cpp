// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaRaw/Render/DisplayMipChain.h"

#include "Platform/Dispatch/BandThreadPool.h"
#include "Develop/Core/HalfFloat.h"

#include <algorithm>

namespace vt {

namespace {

// Every half value widened once: the halving reads four per output channel.
const std::vector<float>& halfTable() {
    // Built on the first call and shared from then on; C++ makes this initialisation thread-safe.
    // With 65536 entries any 16-bit pattern is a valid index.
    static const auto table = [] {
        std::vector<float> t(65536);
        for (std::uint32_t i = 0; i < 65536; ++i) t[i] = halfToFloat(static_cast<std::uint16_t>(i));
        return t;
    }();
    return table;
}

// Averages 2 × 2 blocks, alpha like the colours. Odd sides round down, so 5 × 3 becomes 2 × 1 and
// the last column and row are left out.
TextureRef halve(const CPUTexture& src) {
    const float* widen = halfTable().data();
    const int w = std::max(1, src.width() / 2);
    const int h = std::max(1, src.height() / 2);
    auto out = CPUTexture::make(w, h, PixelFormat::rgba16f);
    if (!out) return nullptr;
    const std::uint16_t* in = src.pixels<std::uint16_t>();
    std::uint16_t* dst = out->pixels<std::uint16_t>();
    const int sw = src.width();
    const int sh = src.height();
    // Bands of 32 rows: a height of 70 gives 3, the last with 6 rows. Each band writes only its
    // own rows, so no locking is needed.
    platform::BandThreadPool::shared().parallelFor((h + 31) / 32, 0, [&](int band) {
        const int end = std::min(h, (band + 1) * 32);
        for (int y = band * 32; y < end; ++y) {
            // The clamp matters only for a side of one pixel, where the same row is then read
            // twice.
            const int y0 = std::min(2 * y, sh - 1), y1 = std::min(2 * y + 1, sh - 1);
            const std::uint16_t* r0 = in + static_cast<std::size_t>(y0) * sw * 4;
            const std::uint16_t* r1 = in + static_cast<std::size_t>(y1) * sw * 4;
            std::uint16_t* o = dst + static_cast<std::size_t>(y) * w * 4;
            for (int x = 0; x < w; ++x, o += 4) {
                const int x0 = std::min(2 * x, sw - 1) * 4, x1 = std::min(2 * x + 1, sw - 1) * 4;
                for (int c = 0; c < 4; ++c) {
                    const float sum = widen[r0[x0 + c]] + widen[r0[x1 + c]] + widen[r1[x0 + c]] + widen[r1[x1 + c]];
                    o[c] = floatToHalfNearestEven(sum * 0.25f);
                }
            }
        }
    });
    return out;
}

}  // namespace

DisplayMipChain::DisplayMipChain(const TextureRef& image) {
    if (!image) return;
    levels_.push_back(image);
    if (image->format() != PixelFormat::rgba16f) return;
    // A long side of 4000 gives 2000, 1000, 500, 250, 125 and 62, so the last level can be below
    // 64.
    while (std::max(levels_.back()->width(), levels_.back()->height()) > 64) {
        auto next = halve(*levels_.back());
        // A failed halving just ends the chain; the levels made so far remain usable.
        if (!next) break;
        levels_.push_back(std::move(next));
    }
}

int DisplayMipChain::levelFor(float width, float height) const {
    int best = 0;
    for (int i = 1; i < levelCount(); ++i) {
        // Levels only shrink, so the first one too small ends the search.
        if (levels_[i]->width() >= width && levels_[i]->height() >= height) best = i;
        else break;
    }
    return best;
}

}  // namespace vt
