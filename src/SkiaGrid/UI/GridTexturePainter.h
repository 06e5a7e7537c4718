// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SkiaGrid/Thumbnails/GridTexture.h"
#include "SkiaGrid/UI/GridPictureCache.h"

#include <QRectF>

class QPainter;

namespace vt {

// Draws `source` (in the texture's full-size pixels) of a thumbnail into `target`, filtered,
// from the smallest mip level that still has at least as many pixels as the target covers
// on the device, so downscaling never skips pixels. With `pictures`, the filtered result is
// kept there and copied while the texture is drawn at the same size and phase.
void drawTexture(QPainter& painter, const GridTexture& texture, const QRectF& target, const QRectF& source,
                 double devicePixelRatio, GridPictureCache* pictures = nullptr);

}  // namespace vt
