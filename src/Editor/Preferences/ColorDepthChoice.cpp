// SPDX-License-Identifier: GPL-3.0-or-later
#include "Editor/Preferences/ColorDepthChoice.h"

namespace vt {

// Picks colour depth and EDR headroom independently, starting from the 8-bit defaults.
ColorDepthChoice chooseColorDepth(const std::optional<EditorScreenInfo>& screen, bool force8Bit, bool edrEnabled) {
    ColorDepthChoice choice;
    if (force8Bit || !screen) return choice;
    // Uses the potential, not the current, headroom: potential 2.0 with current 1.0 gives deep
    // colour at headroom 1.
    choice.deepColor = screen->maximumPotentialEDR > 1.0 || screen->displayP3;
    if (edrEnabled && screen->currentMaximumEDR > 1.0) choice.edrHeadroom = screen->currentMaximumEDR;
    return choice;
}

}  // namespace vt
