// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Develop/Core/CPUTexture.h"

namespace vt {

// The geometric steps applied before a develop. Each returns the input image itself when
// there is nothing to do or the work fails, and null only for a missing input. Results are
// RGBA half floats (a crop keeps the source's format); values are copied without any colour
// conversion.

// EXIF orientation 2..8 (mirror first, then rotate), nearest sampling; 5..8 swap the sides.
TextureRef pbApplyExifOrientation(const TextureRef& image, int orientation);

// Rotates by `degrees` (clockwise positive) about the centre and enlarges just enough to
// leave no empty corner, same size, Mitchell (B = C = 1/3) bicubic sampling.
TextureRef pbStraightenImage(const TextureRef& image, float degrees);

// The sub-rectangle given in fractions of the image, without resampling.
TextureRef pbCropImageNormalized(const TextureRef& image, float left, float top, float right,
                                 float bottom);

// Scales so that the longer side is `longEdge` (never enlarges), linear sampling.
TextureRef pbDownscaleToLongEdge(const TextureRef& image, float longEdge);

// The same result as pbDownscaleToLongEdge of the RGBA half image pbRawImageToSkImage makes
// of `rgb` (width x height float RGB), without making that full-size image. Null when the
// long side is not above `longEdge` (nothing to downscale) or the memory cannot be had.
TextureRef pbDownscaleRgbFloatToLongEdge(const float* rgb, int width, int height, float longEdge);

}  // namespace vt
