// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Editor/Menus/EditorMenuItem.h"
#include "Platform/Foundation/Value.h"

#include <optional>
#include <string>
#include <vector>

namespace vt {

// The editor window's OpenFX menu: "None", then one row per renderable plug-in that has an
// "identifier" (titled with its "label", else the identifier), the view's plug-in marked;
// with no plug-in listed and a download on offer, the film-engine rows.
std::vector<EditorMenuItem> buildOFXPluginMenu(const ValueArray& plugins, const std::optional<std::string>& current,
                                               bool offerEngineDownload);

}  // namespace vt
