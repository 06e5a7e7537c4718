// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures made up for the image tests, and ways to compare them.
#pragma once

#include "Platform/Image/Picture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace vt::test {

// A picture that differs in every corner and along both axes, so that any flip or turn of
// it is visible: red grows to the right, green downwards, blue is a diagonal ramp, and alpha
// (when asked) falls from the top-left corner.
inline platform::Picture makeTestPicture(int width, int height, platform::PixelFormat format = platform::PixelFormat::rgb8(),
                                         platform::ColorSpace space = platform::ColorSpace::sRGB()) {
    auto buffer = platform::PictureBuffer::allocate(width, height, format);
    const double maxValue = format.bitsPerComponent == 16 ? 65535.0 : 255.0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double fx = width > 1 ? double(x) / (width - 1) : 0.0;
            const double fy = height > 1 ? double(y) / (height - 1) : 0.0;
            double v[4] = {fx, fy, 0.5 * (1.0 - fx) + 0.5 * fy * fy, 1.0 - 0.5 * (fx + fy) * 0.9};
            for (int c = 0; c < format.channels; ++c) {
                const double s = std::round(std::clamp(v[c], 0.0, 1.0) * maxValue);
                if (format.bitsPerComponent == 16) buffer->row16(y)[x * format.channels + c] = std::uint16_t(s);
                else buffer->row(y)[x * format.channels + c] = std::uint8_t(s);
            }
        }
    }
    return std::move(*buffer).freeze(std::move(space));
}

inline platform::Picture makeSolidPicture(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    auto buffer = platform::PictureBuffer::allocate(width, height, platform::PixelFormat::rgb8());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = buffer->row(y) + 3 * x;
            p[0] = r;
            p[1] = g;
            p[2] = b;
        }
    }
    return std::move(*buffer).freeze(platform::ColorSpace::sRGB());
}

// Sample (x, y, c) on a 0…1 scale whatever the depth.
inline double sampleAt(const platform::Picture& p, int x, int y, int c) {
    return p.bitsPerComponent() == 16 ? p.row16(y)[x * p.channels() + c] / 65535.0
                                      : p.row(y)[x * p.channels() + c] / 255.0;
}

// Mean absolute difference of the colour channels on a 0…255 scale; a huge value when the
// sizes differ.
inline double meanAbsDiff(const platform::Picture& a, const platform::Picture& b) {
    if (a.width() != b.width() || a.height() != b.height()) return 1e9;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            for (int c = 0; c < 3; ++c) sum += std::abs(sampleAt(a, x, y, c) - sampleAt(b, x, y, c));
        }
    }
    return sum * 255.0 / (double(a.width()) * a.height() * 3);
}

inline double maxAbsDiff16(const platform::Picture& a, const platform::Picture& b) {
    if (a.width() != b.width() || a.height() != b.height() || a.channels() != b.channels()) return 1e9;
    double worst = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            for (int c = 0; c < a.channels(); ++c) {
                worst = std::max(worst, std::abs(sampleAt(a, x, y, c) - sampleAt(b, x, y, c)) * 65535.0);
            }
        }
    }
    return worst;
}

}  // namespace vt::test
