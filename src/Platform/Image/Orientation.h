// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Result.h"
#include "Platform/Image/Picture.h"

#include <cstddef>
#include <cstdint>

namespace vt::platform {

// An EXIF orientation (codes 1 to 8) as the transform that makes the stored pixels upright:
// first mirror left-right (when `mirrored`), then turn clockwise by `quarterTurnsCW`.
struct OrientationTransform {
    bool mirrored = false;
    int quarterTurnsCW = 0;  // 0 to 3
    bool isIdentity() const { return !mirrored && quarterTurnsCW == 0; }
    bool operator==(const OrientationTransform&) const = default;
};

// Codes outside 1 to 8 count as 1.
OrientationTransform orientationTransform(int exifOrientation);
// Turns are taken modulo 4.
int exifOrientation(OrientationTransform transform);
// The code whose transform undoes the given one.
int inverseOrientation(int exifOrientation);
// First `first`, then `second`, as one code.
int composeOrientations(int first, int second);
// True for 5 to 8, whose upright picture swaps width and height.
bool orientationSwapsAxes(int exifOrientation);

// The Orientation tag of the first image of TIFF-structured data (TIFF files, EXIF blocks and
// TIFF-based camera RAW files, whose magic numbers vary); 0 when absent or unreadable.
int tiffOrientationTag(const std::uint8_t* data, std::size_t size);

// The picture mirrored left-right (when asked) and then turned clockwise; the same picture
// for the identity. Fails only when memory runs out.
Result<Picture> applyTransform(const Picture& picture, OrientationTransform transform);
// The stored picture made upright per its EXIF orientation code.
Result<Picture> applyOrientation(const Picture& picture, int exifOrientation);

}  // namespace vt::platform
