// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SkiaRaw/Layout/PBRawLayout.h"

namespace vt {

// Where an image of w × h pixels is drawn in the preview rectangle: at zoom 1 it fills 96 %
// of the limiting side, centred; pan moves it in view points. Empty for an image without
// pixels.
PBRawRect pbImageRectInPreview(const PBRawRect& preview, int width, int height, float zoom, float panX,
                               float panY);

}  // namespace vt
