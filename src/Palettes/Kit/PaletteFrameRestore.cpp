// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/Kit/PaletteFrameRestore.h"

#include <algorithm>

namespace vt {

// Chooses each side on its own, the saved length raised to the minimum on a resizable axis and the
// current length otherwise, then hangs the result from the saved top edge.
platform::Rect restoredPaletteFrame(const platform::Rect& saved, platform::Size currentSize, PBPaletteResize axes,
                                    platform::Size minimumSize) {
    const double w = axes.contains(PBPaletteResize::horizontal) ? std::max(saved.width, minimumSize.width)
                                                                : currentSize.width;
    const double h = axes.contains(PBPaletteResize::vertical) ? std::max(saved.height, minimumSize.height)
                                                              : currentSize.height;
    // With y growing upwards, a frame saved at y 100 with height 300 has its top at 400; restored
    // at height 200 it gets y 200.
    return {saved.x, saved.maxY() - h, w, h};
}

}  // namespace vt
