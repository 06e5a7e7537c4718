// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/Core/HalfFloat.h"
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
    const std::uint16_t one = pbFloatToHalf(1.0f);
    std::uint16_t* dst = image->pixels<std::uint16_t>();
    const float* src = raw->pixels;
    const auto queue = platform::DispatchQueue::global(platform::QoS::userInitiated);
    platform::DispatchGroup group;
    for (int band = 0; band < bands; ++band) {
        group.async(queue, [=] {
            const int end = std::min(h, (band + 1) * kBandRows);
            for (int y = band * kBandRows; y < end; ++y) {
                const float* in = src + static_cast<std::size_t>(y) * w * 3;
                std::uint16_t* out = dst + static_cast<std::size_t>(y) * w * 4;
                for (int x = 0; x < w; ++x, in += 3, out += 4) {
                    out[0] = pbFloatToHalf(in[0]);
                    out[1] = pbFloatToHalf(in[1]);
                    out[2] = pbFloatToHalf(in[2]);
                    out[3] = one;
                }
            }
        });
    }
    group.wait();
    return image;
}

}  // namespace vt
