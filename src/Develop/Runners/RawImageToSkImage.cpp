// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Dispatch/BandThreadPool.h"
#include "Develop/Core/PixelConversions.h"
#include "Develop/Runners/RawDevelopInput.h"

#include <algorithm>

namespace vt {

// Converts a decoded float RGB record into a half-float RGBA image, in bands of 64 rows handed to
// the shared thread pool. Each band writes only its own rows, so the bands need no locking.
TextureRef pbRawImageToSkImage(const RawBridgeImage* raw) {
    if (!raw || !raw->pixels || raw->width <= 0 || raw->height <= 0) return nullptr;
    const int w = raw->width;
    const int h = raw->height;
    auto image = CPUTexture::make(w, h, PixelFormat::rgba16f);
    if (!image) return nullptr;

    constexpr int kBandRows = 64;
    std::uint16_t* dst = image->pixels<std::uint16_t>();
    const float* src = raw->pixels;
    // The band count rounds up: 130 rows give (130 + 63) / 64 = 3 bands, the last one holding rows
    // 128 and 129.
    platform::BandThreadPool::shared().parallelFor((h + kBandRows - 1) / kBandRows, 0, [&](int band) {
        const int begin = band * kBandRows;
        const int end = std::min(h, begin + kBandRows);
        pbFloatRGBToHalfRGBA(src + static_cast<std::size_t>(begin) * w * 3, static_cast<std::size_t>(end - begin) * w,
                             dst + static_cast<std::size_t>(begin) * w * 4);
    });
    return image;
}

}  // namespace vt
