// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SkiaGrid/View/GridFrame.h"

class QPainter;

namespace vt {

// Paints a grid frame: the dark background, and for every cell its thumbnail fitted into the
// cell (turned by its pending quarter turns) or a grey placeholder, faded as the frame says.
void paintGridFrame(QPainter& painter, const GridFrame& frame, double devicePixelRatio);

}  // namespace vt
