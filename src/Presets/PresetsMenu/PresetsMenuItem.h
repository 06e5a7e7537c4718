// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vt {

// One row of the Presets menu as the view shows it.
struct PresetsMenuItem {
    enum class Kind { preset, noPresets, separator, addCurrentFolder, removeCurrentFolder };

    Kind kind = Kind::separator;
    std::string title;
    std::string toolTip;
    bool enabled = false;
    std::optional<std::filesystem::path> presetURL;     // preset rows: the preset file
    std::optional<std::filesystem::path> thumbnailURL;  // preset rows: its PNG, when there is one
    // "d" with Shift and Command for "Remove Current Folder from Favorites", else empty.
    std::string keyEquivalent;
};

}  // namespace vt
