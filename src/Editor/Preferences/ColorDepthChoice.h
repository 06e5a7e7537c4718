// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>

namespace vt {

// What the editor knows of the screen its window stands on.
struct EditorScreenInfo {
    double maximumPotentialEDR = 1.0;  // the most the display could ever show above white
    double currentMaximumEDR = 1.0;    // what it allows right now
    bool displayP3 = false;            // can show the Display P3 gamut
};

struct ColorDepthChoice {
    bool deepColor = false;
    double edrHeadroom = 1.0;
    bool operator==(const ColorDepthChoice&) const = default;
};

// Deep colour on an EDR or wide-gamut screen, the screen's current headroom when EDR is
// wanted; a forced 8-bit preference or no screen at all gives 8-bit at headroom 1.
ColorDepthChoice chooseColorDepth(const std::optional<EditorScreenInfo>& screen, bool force8Bit, bool edrEnabled);

}  // namespace vt
