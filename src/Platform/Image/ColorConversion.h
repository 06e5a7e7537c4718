// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Result.h"
#include "Platform/Image/Picture.h"

#include <vector>

namespace vt::platform {

// The picture in sRGB, through its colour space's profile (perceptual intent, black point
// compensation, alpha carried over). `bitsPerComponent` 0 keeps the depth. A picture that
// is already sRGB (or untagged) is only retagged as sRGB, with its depth changed if asked.
Result<Picture> convertToSRGB(const Picture& picture, int bitsPerComponent = 0);

// Linear-light samples in BT.2020 primaries (white = 1.0), 3 floats per pixel, row after row:
// the starting point for PQ encoding.
Result<std::vector<float>> linearRec2020Samples(const Picture& picture);

}  // namespace vt::platform
