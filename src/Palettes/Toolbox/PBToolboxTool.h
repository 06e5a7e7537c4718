// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

namespace vt {

namespace platform {
class UserDefaults;
}

// One button of the toolbox: the edit view's tool identifier, the symbols tried in order
// for its glyph, the text drawn when none exists, its name and its shortcut.
struct PBToolboxTool {
    std::string id;
    std::vector<std::string> symbols;
    std::string fallback;
    std::string label;
    std::string key;

    // The toolbox's buttons from top to bottom: pan, zoom, crop, straighten.
    static const std::vector<PBToolboxTool>& all();

    std::string tooltip() const { return label + " (" + key + ")"; }
    std::string accessibilityIdentifier() const { return "pb.tool." + id; }
};

// Whether the user wants the toolbox shown ("PBPaletteVisible.Tools"); a missing value, or
// one that is not a Boolean, counts as shown.
bool toolboxWantsVisible(const platform::UserDefaults& defaults);
void setToolboxWantsVisible(platform::UserDefaults& defaults, bool visible);

}  // namespace vt
