// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaRaw/Render/PreviewGeometry.h"

#include <algorithm>
#include <cmath>

namespace vt {

// Computes where the image sits in the preview, and how the shown image must be turned and
// enlarged while a new angle is pending. Both functions depend only on their arguments and work
// from the centre of the given rectangle.
PBRawRect pbImageRectInPreview(const PBRawRect& preview, int width, int height, float zoom, float panX,
                               float panY) {
    if (width <= 0 || height <= 0) return {};
    const double pw = preview.width();
    const double ph = preview.height();
    // A 4000 × 2000 image in a 1000 × 800 preview is limited by width: 0.96 × 0.25 = 0.24, drawn
    // as 960 × 480.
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

std::optional<PreviewRotation> pbPendingTurnPreview(const PBRawRect& dst, float shownDeg, float targetDeg) {
    const float delta = targetDeg - shownDeg;
    if (std::fabs(delta) < 0.01f || dst.width() <= 1 || dst.height() <= 1) return std::nullopt;
    const double w = dst.width(), h = dst.height();
    // How much a w × h frame must grow to stay covered when turned by θ.
    const auto fill = [&](double degrees) {
        const double t = std::fabs(degrees) * M_PI / 180.0;
        return std::max(std::cos(t) + (w / h) * std::sin(t), std::cos(t) + (h / w) * std::sin(t));
    };
    PreviewRotation r;
    r.degrees = delta;
    // The shown image already has the growth for its own angle, hence the ratio. Turning a square
    // from 10° to 0° gives a ratio of about 0.86, so fill(delta), about 1.16, wins and keeps the
    // corners covered.
    r.scale = static_cast<float>(std::max(fill(targetDeg) / fill(shownDeg), fill(delta)));
    r.cx = (dst.left + dst.right) * 0.5f;
    r.cy = (dst.top + dst.bottom) * 0.5f;
    return r;
}

}  // namespace vt
