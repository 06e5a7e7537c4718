// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaGrid/Animation/ZoomAnimation.h"

#include "SkiaGrid/Layout/GridLayout.h"

namespace vt {

// Blends each cell from its recorded start rectangle to its place in the target layout, using the
// progress that advance sets; startRects must hold an entry for the index.
GridRectF ZoomAnimation::endRect(std::size_t index) const {
    return GridRectF::from(cellRect(index, toColumns, target, toScroll));
}

GridRectF ZoomAnimation::displayedRect(std::size_t index) const {
    return interpolate(startRects[index], endRect(index), eased);
}

bool ZoomAnimation::advance(MediaTime now) {
    const double t = gridAnimationProgress(start, now);
    eased = easeOutCubic(t);
    return t >= 1;
}

}  // namespace vt
