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

// The look of a synthetic photo: soft colour waves (their strength and how many fit across
// and down) under sensor-like noise of up to ±noise.
struct PhotoWaves {
    int strength = 100;
    double across = 40;
    double down = 23;
    int noise = 12;
};

// An 8-bit sRGB picture like a camera's, so that encoding and decoding it cost what a real
// photo's do: the same pixels for the same size, waves and seed (photos of one folder differ
// by their seed).
inline platform::Picture syntheticPhoto(int width, int height, PhotoWaves waves = {}, unsigned seed = 7) {
    auto buffer = platform::PictureBuffer::allocate(width, height, platform::PixelFormat::rgb8());
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(-waves.noise, waves.noise);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = buffer->row(y) + 3 * x;
            const double fx = double(x) / width, fy = double(y) / height;
            const double wave = waves.strength * std::sin(fx * waves.across) * std::cos(fy * waves.down);
            p[0] = std::uint8_t(std::clamp(int(128 + wave) + noise(random), 0, 255));
            p[1] = std::uint8_t(std::clamp(int(255 * fy) + noise(random), 0, 255));
            p[2] = std::uint8_t(std::clamp(int(255 * fx * fy) + noise(random), 0, 255));
        }
    }
    return std::move(*buffer).freeze(platform::ColorSpace::sRGB());
}

// A JPEG like a camera's (see syntheticPhoto). Dated an hour back, so that the cache does not
// take it for a file still being written. False when it cannot be written.
inline bool writeSyntheticJPEG(const std::filesystem::path& file, int width, int height, unsigned seed = 7) {
    const auto picture = syntheticPhoto(width, height, {.strength = 90, .across = 37, .down = 19, .noise = 10}, seed);
    if (!platform::ImageDestination::write(picture, file, platform::ImageFormat::jpeg).ok()) return false;
    std::error_code ec;
    std::filesystem::last_write_time(file, std::filesystem::last_write_time(file, ec) - std::chrono::hours(1), ec);
    return !ec;
}

// A 6000 x 4000 (24 MP) one.
inline bool writeSynthetic24MPJPEG(const std::filesystem::path& file) { return writeSyntheticJPEG(file, 6000, 4000); }

}  // namespace vt::bench
