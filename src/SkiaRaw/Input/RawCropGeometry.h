// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SkiaRaw/Layout/PBRawLayout.h"

namespace vt {

// A crop in fractions of the straightened image: 0 is its left or top edge, 1 the other.
struct NormalizedCrop {
    float left = 0, top = 0, right = 1, bottom = 1;
    bool isFullFrame() const { return left <= 0.0005f && top <= 0.0005f && right >= 0.9995f && bottom >= 0.9995f; }
    bool operator==(const NormalizedCrop&) const = default;
};

// What the pointer holds in crop mode: 0–7 the handles clockwise from the top-left corner
// (corners even, edge midpoints odd), 8 inside the rectangle, 9 outside it.
inline constexpr int kCropHandleInside = 8;
inline constexpr int kCropHandleOutside = 9;
inline constexpr float kCropHandleReach = 12;
inline constexpr float kCropMinimumSize = 0.05f;
inline constexpr float kMaxStraightenDeg = 45;

// Each value clamped to 0..1; a rectangle without width or height (0.001) is the full frame.
NormalizedCrop pbSanitizedCrop(float left, float top, float right, float bottom);

// The first handle within 12 points on both axes, else inside (8) or outside (9).
int pbCropHandleAtPoint(float x, float y, const PBRawRect& rect);

// `crop` mapped into the frame the shown image occupies; the frame when it is empty.
PBRawRect pbCropRectInFrame(const NormalizedCrop& crop, const PBRawRect& frame);

// The edited rectangle after dragging `handle` from `anchor` (view points) to (x, y), given
// the rectangle at the press; never smaller than 0.05 of the frame, never outside it.
// Unchanged `start` when the frame is under a point or the handle is not 0–8.
NormalizedCrop pbCropDragTo(int handle, float x, float y, float anchorX, float anchorY, const NormalizedCrop& start,
                            const PBRawRect& frame);

// The angle that makes a drawn line level (within 45° of horizontal) or vertical.
double pbStraightenCorrection(double dx, double dy);

// The pending turn of a crop rotation: the pointer's angle about the centre less the angle
// at the press, wrapped into (−180, 180], kept so that start + delta stays within ±45.
double pbCropRotationDelta(double pointerDeg, double anchorDeg, double startDeg);

}  // namespace vt
