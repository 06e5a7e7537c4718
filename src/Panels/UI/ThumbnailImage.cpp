// SPDX-License-Identifier: GPL-3.0-or-later
#include "Panels/UI/ThumbnailImage.h"

namespace vt::logpanel {

// Copies a decoded picture pixel by pixel into an RGBA image: a single grey channel is repeated
// for red, green and blue, and alpha is opaque unless a fourth channel supplies it. A failed
// allocation also gives a null image.
QImage thumbnailImage(const platform::Picture& picture) {
    if (!picture || picture.width() <= 0 || picture.height() <= 0) return {};
    const int channels = picture.channels();
    const int bits = picture.bitsPerComponent();
    if ((channels != 1 && channels != 3 && channels != 4) || (bits != 8 && bits != 16)) return {};
    QImage image(picture.width(), picture.height(), QImage::Format_RGBA8888);
    if (image.isNull()) return {};
    for (int y = 0; y < picture.height(); ++y) {
        auto* out = image.scanLine(y);
        for (int x = 0; x < picture.width(); ++x) {
            std::uint8_t s[4] = {0, 0, 0, 255};
            // Samples are interleaved: with three channels, the pixel at x = 2 starts at index 6.
            const std::size_t first = std::size_t(x) * std::size_t(channels);
            const auto sample = [&](std::size_t c) {
                // Dropping the low byte turns 0xABCD into 0xAB.
                return bits == 8 ? picture.row(y)[first + c] : std::uint8_t(picture.row16(y)[first + c] >> 8);
            };
            s[0] = sample(0);
            if (channels >= 3) {
                s[1] = sample(1);
                s[2] = sample(2);
            }
            if (channels == 4) s[3] = sample(3);
            if (channels == 1) s[1] = s[2] = s[0];
            out[x * 4 + 0] = s[0];
            out[x * 4 + 1] = s[1];
            out[x * 4 + 2] = s[2];
            out[x * 4 + 3] = channels == 4 ? s[3] : 255;
        }
    }
    return image;
}

}  // namespace vt::logpanel
