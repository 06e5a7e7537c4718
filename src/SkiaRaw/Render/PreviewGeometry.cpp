// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaRaw/Render/PreviewGeometry.h"

#include <algorithm>

namespace vt {

PBRawRect pbImageRectInPreview(const PBRawRect& preview, int width, int height, float zoom, float panX,
                               float panY) {
    if (width <= 0 || height <= 0) return {};
    const double pw = preview.width();
    const double ph = preview.height();
    const double fit = (pw > 0 && ph > 0) ? 0.96 * std::min(pw / width, ph / height) : 0.0;
    const double s = zoom * fit;
    const double w = width * s;
    const double h = height * s;
    const double cx = (preview.left + preview.right) * 0.5 + panX;
    const double cy = (preview.top + preview.bottom) * 0.5 + panY;
    const double left = cx - w / 2;
    const double top = cy - h / 2;
    return {static_cast<float>(left), static_cast<float>(top), static_cast<float>(left + w),
            static_cast<float>(top + h)};
}

}  // namespace vt
