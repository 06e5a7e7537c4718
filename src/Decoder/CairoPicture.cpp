// SPDX-License-Identifier: GPL-3.0-or-later
#include "Decoder/CairoPicture.h"

#include <algorithm>
#include <cstring>

namespace vt {

// Converts the surface row by row, stepping the input by its stride, and undoes the alpha
// premultiplication unless the pixel is opaque or fully clear. It returns a null picture when the
// buffer cannot be allocated.
platform::Picture pictureFromCairoARGB32(const std::uint8_t* data, int width, int height, std::size_t stride,
                                         bool opaque) {
    auto buffer = platform::PictureBuffer::allocate(width, height, opaque ? platform::PixelFormat::rgb8()
                                                                          : platform::PixelFormat::rgba8());
    if (!buffer) return {};
    const int channels = opaque ? 3 : 4;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* in = data + std::size_t(y) * stride;
        std::uint8_t* out = buffer->row(y);
        for (int x = 0; x < width; ++x, out += channels) {
            std::uint32_t word;
            // Copying the word out avoids any alignment demand on the input.
            std::memcpy(&word, in + std::size_t(x) * 4, 4);
            const std::uint32_t a = word >> 24, r = (word >> 16) & 0xFF, g = (word >> 8) & 0xFF, b = word & 0xFF;
            if (opaque || a == 255) {
                out[0] = std::uint8_t(r); out[1] = std::uint8_t(g); out[2] = std::uint8_t(b);
            } else if (a == 0) {
                out[0] = out[1] = out[2] = 0;
            } else {
                // Adding a / 2 rounds to nearest: r = 64 with a = 128 gives 16384 / 128 = 128. The
                // cap handles a colour value above its alpha, which would overflow the byte.
                out[0] = std::uint8_t(std::min<std::uint32_t>(255, (r * 255 + a / 2) / a));
                out[1] = std::uint8_t(std::min<std::uint32_t>(255, (g * 255 + a / 2) / a));
                out[2] = std::uint8_t(std::min<std::uint32_t>(255, (b * 255 + a / 2) / a));
            }
            if (!opaque) out[3] = std::uint8_t(a);
        }
    }
    return std::move(*buffer).freeze(platform::ColorSpace::sRGB());
}

}  // namespace vt
