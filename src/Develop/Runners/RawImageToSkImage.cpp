// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/Core/PixelConversions.h"
#include "Develop/Runners/RawDevelopInput.h"
#include "Platform/Dispatch/DispatchQueue.h"

#include <algorithm>

namespace vt {

TextureRef pbRawImageToSkImage(const RawBridgeImage* raw) {
    if (!raw || !raw->pixels || raw->width <= 0 || raw->height <= 0) return nullptr;
    const int w = raw->width;
    const int h = raw->height;
    auto image = CPUTexture::make(w, h, PixelFormat::rgba16f);
    if (!image) return nullptr;

    constexpr int kBandRows = 64;
    const int bands = (h + kBandRows - 1) / kBandRows;
    std::uint16_t* dst = image->pixels<std::uint16_t>();
    const float* src = raw->pixels;
    const auto queue = platform::DispatchQueue::global(platform::QoS::userInitiated);
    platform::DispatchGroup group;
    for (int band = 0; band < bands; ++band) {
        group.async(queue, [=] {
            const int begin = band * kBandRows;
            const int end = std::min(h, begin + kBandRows);
            pbFloatRGBToHalfRGBA(src + static_cast<std::size_t>(begin) * w * 3, static_cast<std::size_t>(end - begin) * w,
                                 dst + static_cast<std::size_t>(begin) * w * 4);
        });
    }
    group.wait();
    return image;
}

}  // namespace vt
