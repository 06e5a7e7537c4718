// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Image/ImageDestination.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <random>

namespace vt::bench {

// A JPEG like a camera's: soft colour waves with sensor-like noise (seeded by `seed`, so
// that photos of one folder differ), so that its entropy decoding costs what a real file's
// does. Dated an hour back, so that the cache does not take it for a file still being
// written. False when it cannot be written.
inline bool writeSyntheticJPEG(const std::filesystem::path& file, int width, int height, unsigned seed = 7) {
    auto buffer = platform::PictureBuffer::allocate(width, height, platform::PixelFormat::rgb8());
    if (!buffer) return false;
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(-10, 10);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = buffer->row(y) + 3 * x;
            const double fx = x / double(width), fy = y / double(height);
            p[0] = std::uint8_t(std::clamp(int(128 + 90 * std::sin(fx * 37) * std::cos(fy * 19)) + noise(random), 0, 255));
            p[1] = std::uint8_t(std::clamp(int(255 * fy) + noise(random), 0, 255));
            p[2] = std::uint8_t(std::clamp(int(255 * fx * fy) + noise(random), 0, 255));
        }
    }
    const auto picture = std::move(buffer).value().freeze(platform::ColorSpace::sRGB());
    if (!platform::ImageDestination::write(picture, file, platform::ImageFormat::jpeg).ok()) return false;
    std::error_code ec;
    std::filesystem::last_write_time(file, std::filesystem::last_write_time(file, ec) - std::chrono::hours(1), ec);
    return !ec;
}

// A 6000 x 4000 (24 MP) one.
inline bool writeSynthetic24MPJPEG(const std::filesystem::path& file) { return writeSyntheticJPEG(file, 6000, 4000); }

}  // namespace vt::bench
