// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace vt {

// Pixel width and height of an image, as floating-point numbers.
struct PixelSize {
    double width = 0;
    double height = 0;

    bool operator==(const PixelSize&) const = default;
};

}  // namespace vt
