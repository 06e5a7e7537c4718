// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SkiaRaw/Layout/PBRawLayout.h"

#include <optional>

namespace vt {

// Where an image of w × h pixels is drawn in the preview rectangle: at zoom 1 it fills 96 %
// of the limiting side, centred; pan moves it in view points. Empty for an image without
// pixels.
PBRawRect pbImageRectInPreview(const PBRawRect& preview, int width, int height, float zoom, float panX,
                               float panY);

}  // namespace vt

namespace vt {

// The preview of a turn the shown image does not carry yet: the image turned by `degrees`
// about (cx, cy), the centre of its rectangle, and enlarged by `scale` so that no empty
// corner shows inside the fixed frame.
struct PreviewRotation {
    float degrees = 0;
    float scale = 1;
    float cx = 0, cy = 0;
};

// The turn from `shownDeg`, the angle the shown image was straightened by, to `targetDeg`,
// the angle the preview must show (a committed angle whose images are still being made,
// or the live angle of a crop rotation); none below 0.01° or unless `dst` is more than
// 1 point wide and high.
std::optional<PreviewRotation> pbPendingTurnPreview(const PBRawRect& dst, float shownDeg, float targetDeg);

}  // namespace vt
