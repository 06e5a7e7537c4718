// SPDX-License-Identifier: GPL-3.0-or-later
#include "Editor/Plugins/OFXPluginLabel.h"

#include "OFX/Host/PBOFXHost.h"
#include "Platform/Workspace/Workspace.h"

namespace vt {

// Looks up the display name of a plug-in among the host's renderable ones, falling back to the
// identifier, and opens the download page in the browser.
std::optional<std::string> ofxPluginLabel(const std::optional<std::string>& identifier) {
    if (!identifier) return std::nullopt;
    if (PBOFXHost::discoveredIdentifiers().empty()) return identifier;
    for (const Value& entry : PBOFXHost::renderablePlugins()) {
        const ValueMap* map = entry.asMap();
        if (!map) continue;
        const auto id = map->find("identifier");
        if (id == map->end() || !id->second.asString() || *id->second.asString() != *identifier) continue;
        const auto label = map->find("label");
        if (label != map->end() && label->second.asString()) return *label->second.asString();
        // The first entry with this identifier decides: without a text label the search ends here.
        return identifier;
    }
    return identifier;
}

void openFilmEngineDownloadPage() {
    // An address that is not a web URL is never handed to the system.
    if (!platform::Workspace::isWebURL(kFilmEngineDownloadPage)) return;
    (void)platform::Workspace::openURL(kFilmEngineDownloadPage);
}

}  // namespace vt
