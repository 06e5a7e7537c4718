// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Image/Picture.h"

#include <cstdint>
#include <optional>

namespace vt {

// The picture mirrored left to right (when asked), then turned clockwise by the quarter
// turns, pixel for pixel; the same picture for no change. Absent only for a null picture.
std::optional<platform::Picture> applyOrientationToImage(const platform::Picture& picture, bool mirrored,
                                                         std::int64_t quarterTurnsCW);
// As above, but the given picture whenever no new one can be made.
platform::Picture applyOrientationToImageOrSame(const platform::Picture& picture, bool mirrored,
                                                std::int64_t quarterTurnsCW);

}  // namespace vt
