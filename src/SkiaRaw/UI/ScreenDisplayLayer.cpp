// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaRaw/UI/ScreenDisplayLayer.h"

namespace vt {

// Accepts the float format when the screen reports at least 30 bits; otherwise, or without a
// callback, uses bgra8.
void ScreenDisplayLayer::setPixelFormat(RawLayerPixelFormat format) {
    const bool deepScreen = screenDepth_ && screenDepth_() >= 30;
    format_ = format == RawLayerPixelFormat::rgba16Float && deepScreen ? format : RawLayerPixelFormat::bgra8;
}

}  // namespace vt
