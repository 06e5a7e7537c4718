// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vt {

// The CPU stand-in for the view's drawable: BGRA 8-bit unsigned normalised pixels, top row
// first, rows packed (width x 4 bytes). In memory it is the layout of a 32-bit 0xAARRGGBB
// image on a little-endian machine, so a view can show it without converting.
struct FullscreenDrawable {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bgra;

    void resize(int newWidth, int newHeight) {
        width = newWidth > 0 ? newWidth : 0;
        height = newHeight > 0 ? newHeight : 0;
        bgra.assign(std::size_t(width) * std::size_t(height) * 4, 0);
    }
    std::size_t rowBytes() const { return std::size_t(width) * 4; }
    const std::uint8_t* pixel(int x, int y) const { return bgra.data() + std::size_t(y) * rowBytes() + std::size_t(x) * 4; }
};

}  // namespace vt
