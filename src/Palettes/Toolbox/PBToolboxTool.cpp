// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/Toolbox/PBToolboxTool.h"

#include "Platform/Defaults/UserDefaults.h"

namespace vt {
namespace {
// Holds the fixed table of toolbox buttons and the stored flag for showing the toolbox, whose
// reader and writer share one key.
const std::string kVisibleKey = "PBPaletteVisible.Tools";
}

const std::vector<PBToolboxTool>& PBToolboxTool::all() {
    // Built on the first call and kept until the program exits, so callers may hold on to the
    // reference.
    static const std::vector<PBToolboxTool> tools{
        {"pan", {"hand.raised"}, "\u270B", "Pan", "Space"},
        {"zoom", {"magnifyingglass"}, "\U0001F50D", "Zoom", "Z"},
        {"crop", {"crop"}, "\u2317", "Crop", "C"},
        {"straighten", {"level", "ruler"}, "\u2220", "Straighten", "L"},
    };
    return tools;
}

bool toolboxWantsVisible(const platform::UserDefaults& defaults) {
    // Only an absent optional becomes true; a stored false stays false.
    return defaults.optionalBool(kVisibleKey).value_or(true);
}

void setToolboxWantsVisible(platform::UserDefaults& defaults, bool visible) { defaults.set(kVisibleKey, Value(visible)); }

}  // namespace vt
