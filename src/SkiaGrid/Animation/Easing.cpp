// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaGrid/Animation/Easing.h"

#include <algorithm>

namespace vt {

// Turns elapsed time into linear progress and bends it into an eased one: halfway, 0.5 gives 1 −
// 0.125 = 0.875.
double easeOutCubic(double t) {
    if (t >= 1) return 1;
    const double rest = 1 - std::max(t, 0.0);
    return 1 - rest * rest * rest;
}

double gridAnimationProgress(MediaTime start, MediaTime now) {
    return std::chrono::duration<double>(now - start).count() / kGridAnimationSeconds;
}

}  // namespace vt
