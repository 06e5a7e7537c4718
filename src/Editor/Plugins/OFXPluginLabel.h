// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>

namespace vt {

// The name the editor shows for an OpenFX plug-in identifier: the label of the first
// renderable plug-in that carries it, else the identifier itself (also before the host has
// scanned, so that showing a label never starts a scan). Nothing for no identifier.
std::optional<std::string> ofxPluginLabel(const std::optional<std::string>& identifier);

// Opens the film-engine download page in the user's browser.
void openFilmEngineDownloadPage();
// The page's address.
inline constexpr const char* kFilmEngineDownloadPage = "https://www.quillhaven.uk/vantrel/film-engine/";

}  // namespace vt
