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

// The live preview of a crop rotation: the image turned by `degrees` about (cx, cy), the
// centre of its rectangle, and enlarged by `scale` so that no empty corner shows inside the
// fixed frame.
struct PreviewRotation {
    float degrees = 0;
    float scale = 1;
    float cx = 0, cy = 0;
};

// The rotation while a crop rotation is in progress (`rotating` or `hold`) by at least
// 0.01°, with `dst` more than 1 point wide and high; none otherwise.
std::optional<PreviewRotation> pbCropRotationPreview(const PBRawRect& dst, bool rotating, bool hold, float delta,
                                                     float startDeg);

}  // namespace vt
