// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Editor/Menus/EditorMenuItem.h"
#include "Presets/PresetsStore/RawDevelopPresets.h"

#include <optional>
#include <string>
#include <vector>

namespace vt {

// The editor window's develop presets menu: one row per stored preset (newest first, the
// applied one marked, thumbnails 28 points high), "Save preset…" and a "Manage" submenu of
// delete rows. Reads every preset file once and logs the ones it cannot decode; they stay
// listed, so that choosing one can tell the user.
std::vector<EditorMenuItem> buildDevelopPresetsMenu(const std::vector<RawDevelopPresets::Entry>& presets,
                                                    const std::optional<std::string>& appliedPresetName);

inline constexpr int kPresetMenuThumbnailHeight = 28;

}  // namespace vt
