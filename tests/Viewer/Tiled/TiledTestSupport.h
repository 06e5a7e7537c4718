// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Image/Picture.h"
#include "Viewer/Tiled/ImageDocument.h"
#include "Viewer/Tiled/TextureDevice.h"

#include <atomic>
#include <memory>
#include <vector>

namespace vt::test {

// An opaque sRGB picture whose red sample is the column and green the row (each modulo 256),
// so any pixel tells where it came from.
inline platform::Picture positionPicture(int width, int height) {
    auto buffer = platform::PictureBuffer::allocate(width, height, platform::PixelFormat::rgba8());
    for (int y = 0; y < height; ++y) {
        std::uint8_t* p = buffer->row(y);
        for (int x = 0; x < width; ++x, p += 4) {
            p[0] = std::uint8_t(x % 256);
            p[1] = std::uint8_t(y % 256);
            p[2] = 0;
            p[3] = 255;
        }
    }
    return std::move(*buffer).freeze(platform::ColorSpace::sRGB());
}

// Level 0 of the given size, then halves, `count` levels in all.
inline std::vector<PyramidLevel> halvingLevels(int width, int height, int count) {
    std::vector<PyramidLevel> levels;
    for (int index = 0; index < count; ++index, width /= 2, height /= 2) levels.push_back({index, width, height, index > 0});
    return levels;
}

inline ImageDocument documentWithLevels(std::vector<PyramidLevel> levels, std::filesystem::path url = "/nowhere/image.png") {
    ImageDocument document;
    document.id = UUID::random();
    document.url = std::move(url);
    document.pyramidLevels = std::move(levels);
    return document;
}

// Counts the textures asked for; fails every one when `failing` is set.
class CountingDevice : public TextureDevice {
public:
    std::shared_ptr<CPUTexture> makeTexture(int width, int height) const override {
        ++made;
        if (failing) return nullptr;
        return TextureDevice::makeTexture(width, height);
    }
    mutable std::atomic<int> made{0};
    std::atomic<bool> failing{false};
};

}  // namespace vt::test
