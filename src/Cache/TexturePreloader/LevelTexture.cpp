// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/TexturePreloader/LevelTexture.h"

#include "Platform/Image/ColorConversion.h"

#include <cstdint>

namespace vt {

namespace {

// Turns a decoded picture into an RGBA8 texture: the picture is converted to 8-bit sRGB, then
// copied row by row with each colour sample multiplied by its alpha. Adding 127 before the
// division by 255 rounds to nearest: sample 200 at alpha 128 gives (25600 + 127) / 255 = 100.
std::uint8_t premultiplied(std::uint8_t sample, std::uint8_t alpha) {
    return static_cast<std::uint8_t>((unsigned(sample) * alpha + 127) / 255);
}

}  // namespace

TextureRef makeLevelTexture(const platform::Picture& picture) {
    if (picture.isNull()) return nullptr;
    // Untagged and device RGB pictures are only retagged; everything else is converted.
    auto srgb = platform::convertToSRGB(picture, 8);
    if (!srgb) return nullptr;
    const platform::Picture& source = *srgb;
    auto texture = CPUTexture::make(source.width(), source.height(), PixelFormat::rgba8);
    if (!texture) return nullptr;

    const int channels = source.channels();
    const std::size_t rowBytes = texture->rowBytes();
    for (int y = 0; y < source.height(); ++y) {
        const std::uint8_t* in = source.row(y);
        std::uint8_t* out = texture->data() + std::size_t(y) * rowBytes;
        for (int x = 0; x < source.width(); ++x, in += channels, out += 4) {
            // Four-channel pictures carry alpha in the last sample; the others count as opaque,
            // and 255 leaves their colours unchanged.
            const std::uint8_t alpha = channels == 4 ? in[3] : 255;
            out[0] = premultiplied(in[0], alpha);
            out[1] = premultiplied(in[1], alpha);
            out[2] = premultiplied(in[2], alpha);
            out[3] = alpha;
        }
    }
    return texture;
}

}  // namespace vt
