// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaRaw/Input/RawCropGeometry.h"

#include <algorithm>
#include <cmath>

namespace vt {

// Converts between pointer positions in the view and a crop held as fractions of the image, and
// works out straightening and rotation angles. A press is classified by pbCropHandleAtPoint, and
// that handle is then passed to pbCropDragTo along with the crop as it was at the press.
// pbCropRectInFrame maps the fractions back to view points. The functions keep no state, so the
// caller holds the handle, anchor and starting values during a gesture.
NormalizedCrop pbSanitizedCrop(float left, float top, float right, float bottom) {
    // Non-finite values become 0, so a NaN right edge fails the width test below and yields the
    // full frame.
    auto unit = [](float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f; };
    NormalizedCrop c{unit(left), unit(top), unit(right), unit(bottom)};
    if (!(c.right > c.left + 0.001f) || !(c.bottom > c.top + 0.001f)) return {};
    return c;
}

int pbCropHandleAtPoint(float x, float y, const PBRawRect& r) {
    const float mx = (r.left + r.right) / 2, my = (r.top + r.bottom) / 2;
    const float points[8][2] = {{r.left, r.top},     {mx, r.top},      {r.right, r.top},   {r.right, my},
                                {r.right, r.bottom}, {mx, r.bottom},   {r.left, r.bottom}, {r.left, my}};
    // Reaches overlap on small rectangles and the lowest index wins: on one 20 points wide, a
    // press at the top midpoint is 10 from the left edge and returns corner 0.
    for (int i = 0; i < 8; ++i)
        if (std::fabs(x - points[i][0]) <= kCropHandleReach && std::fabs(y - points[i][1]) <= kCropHandleReach)
            return i;
    return r.contains(x, y) ? kCropHandleInside : kCropHandleOutside;
}

PBRawRect pbCropRectInFrame(const NormalizedCrop& c, const PBRawRect& f) {
    if (f.isEmpty()) return f;
    const float w = f.width(), h = f.height();
    return {f.left + c.left * w, f.top + c.top * h, f.left + c.right * w, f.top + c.bottom * h};
}

NormalizedCrop pbCropDragTo(int handle, float x, float y, float anchorX, float anchorY, const NormalizedCrop& start,
                            const PBRawRect& frame) {
    const float w = frame.width(), h = frame.height();
    if (w < 1 || h < 1) return start;
    // Each call works from the crop at the press, so repeated moves do not accumulate rounding or
    // clamping.
    NormalizedCrop c = start;
    if (handle >= 0 && handle <= 7) {
        // A pointer beyond the frame counts as being on its edge.
        const float nx = std::clamp((x - frame.left) / w, 0.0f, 1.0f);
        const float ny = std::clamp((y - frame.top) / h, 0.0f, 1.0f);
        // Which edges each handle moves, in handle order.
        static constexpr bool moveLeft[8] = {true, false, false, false, false, false, true, true};
        static constexpr bool moveRight[8] = {false, false, true, true, true, false, false, false};
        static constexpr bool moveTop[8] = {true, true, true, false, false, false, false, false};
        static constexpr bool moveBottom[8] = {false, false, false, false, true, true, true, false};
        if (moveLeft[handle]) c.left = nx;
        if (moveRight[handle]) c.right = nx;
        if (moveTop[handle]) c.top = ny;
        if (moveBottom[handle]) c.bottom = ny;
        // With right at 0.5, a left edge dragged to 0.8 stops at 0.45. With right at 0.03, left is
        // held at 0 and the next line widens right to 0.05.
        c.left = std::max(std::min(c.left, c.right - kCropMinimumSize), 0.0f);
        c.right = std::min(std::max(c.right, c.left + kCropMinimumSize), 1.0f);
        c.top = std::max(std::min(c.top, c.bottom - kCropMinimumSize), 0.0f);
        c.bottom = std::min(std::max(c.bottom, c.top + kCropMinimumSize), 1.0f);
    } else if (handle == kCropHandleInside) {
        const float dx = (x - anchorX) / w, dy = (y - anchorY) / h;
        const float cw = start.right - start.left, ch = start.bottom - start.top;
        // Limiting the position by the crop's size makes it stop at the frame edge without
        // shrinking: 0.2 to 0.8 moved by 0.5 ends at 0.4 to 1.
        c.left = std::min(std::max(start.left + dx, 0.0f), 1 - cw);
        c.top = std::min(std::max(start.top + dy, 0.0f), 1 - ch);
        c.right = c.left + cw;
        c.bottom = c.top + ch;
    }
    return c;
}

double pbStraightenCorrection(double dx, double dy) {
    // A line drawn in either direction means the same, so the angle is folded into (-90, 90] by
    // half turns.
    double d = std::atan2(dy, dx) * 180.0 / M_PI;
    while (d > 90) d -= 180;
    while (d <= -90) d += 180;
    if (std::fabs(d) <= 45) return -d;
    // Steeper lines turn to the nearer vertical: 80° gives 10 and -80° gives -10.
    return d > 0 ? 90 - d : -90 - d;
}

double pbCropRotationDelta(double pointerDeg, double anchorDeg, double startDeg) {
    double a = pointerDeg - anchorDeg;
    while (a > 180) a -= 360;
    while (a <= -180) a += 360;
    // The limit applies to the total angle, and the start is then subtracted. From 170° to -175°
    // the raw -345 wraps to 15; with a start of 40 the sum stops at 45, leaving a delta of 5.
    return std::clamp(startDeg + a, -static_cast<double>(kMaxStraightenDeg), static_cast<double>(kMaxStraightenDeg)) -
           startDeg;
}

}  // namespace vt
