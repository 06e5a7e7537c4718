// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/OrientationService/ApplyOrientationToImage.h"

#include "Metadata/OrientationService/XMPOrientationArithmetic.h"
#include "Platform/Image/Orientation.h"

namespace vt {

// Applies a mirror and quarter turns to a picture's pixels, first reducing the turns to 0 to 3, so
// -1 becomes 3. The second function replaces an absent result with the given picture.
std::optional<platform::Picture> applyOrientationToImage(const platform::Picture& picture, bool mirrored,
                                                         std::int64_t quarterTurnsCW) {
    const int turns = static_cast<int>(quarterTurnsModulo4(quarterTurnsCW));
    // Tested before the size, so a picture without pixels is also returned as it is when nothing
    // has to change.
    if (!mirrored && turns == 0) return picture;
    if (picture.width() <= 0 || picture.height() <= 0) return std::nullopt;
    auto result = platform::applyTransform(picture, {mirrored, turns});
    if (!result) return picture;
    return std::move(result).value();
}

platform::Picture applyOrientationToImageOrSame(const platform::Picture& picture, bool mirrored,
                                                std::int64_t quarterTurnsCW) {
    return applyOrientationToImage(picture, mirrored, quarterTurnsCW).value_or(picture);
}

}  // namespace vt
