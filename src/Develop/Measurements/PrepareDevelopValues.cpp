// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/Measurements/DevelopMeasurements.h"

namespace vt {

// Completes a copy of the values in two steps, print bounds first, so that the Desat white
// measurement already develops with the bounds just found. A measurement that fails leaves its
// fields as they came.
PBAdjustValues pbPrepareDevelopValues(const TextureRef& image, const PBAdjustValues& values,
                                      bool preserveHighlights) {
    PBAdjustValues copy = values;
    bool measured = false;
    // Bounds of exactly 0 and 1 mean unmeasured; other bounds are kept.
    if (copy.printSimulation && copy.printL0 == 0.0f && copy.printL1 == 1.0f) {
        float l0 = 0.0f, l1 = 1.0f;
        if (pbMeasurePrintBounds(image, copy, preserveHighlights, &l0, &l1)) {
            copy.printL0 = l0;
            copy.printL1 = l1;
            measured = true;
        }
    }
    if (copy.values[8] < -0.001f && !(copy.desatWhiteMax > 0.0f && copy.desatWhiteMax < 1.0f)) {
        float anchor = 1.0f;
        if (PBDesatWhiteMax(image, copy, preserveHighlights, &anchor)) {
            copy.desatWhiteMax = anchor;
            measured = true;
        }
    }
    return measured ? copy : values;
}

}  // namespace vt
