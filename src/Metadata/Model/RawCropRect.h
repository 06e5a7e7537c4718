// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace vt {

// A crop rectangle as fractions of the image: left and right of its width, top and bottom of
// its height. The full frame is (0, 0, 1, 1).
struct RawCropRect {
    float left = 0;
    float top = 0;
    float right = 1;
    float bottom = 1;

    bool operator==(const RawCropRect&) const = default;
};

}  // namespace vt
