// SPDX-License-Identifier: GPL-3.0-or-later
#include "Editor/Menus/OFXPluginMenuModel.h"

namespace vt {

// Turns the host's plug-in list into rows that carry the plug-in identifier, with "None" carrying
// nothing. The mark depends only on comparing identifiers with the current one, so a current
// plug-in that is not in the list leaves every row unmarked, "None" included.
std::vector<EditorMenuItem> buildOFXPluginMenu(const ValueArray& plugins, const std::optional<std::string>& current,
                                               bool offerEngineDownload) {
    using Action = EditorMenuItem::Action;
    std::vector<EditorMenuItem> items;
    EditorMenuItem none = EditorMenuItem::make("None", Action::ofxPicked);
    none.checked = !current;
    items.push_back(std::move(none));
    if (!plugins.empty()) items.push_back(EditorMenuItem::makeSeparator());
    for (const Value& entry : plugins) {
        const Value* identifier = entry.find("identifier");
        // An entry without a text identifier gets no row, as there would be nothing to send back
        // when it is picked.
        if (!identifier || !identifier->isString()) continue;
        const Value* label = entry.find("label");
        const std::string& id = *identifier->asString();
        EditorMenuItem item = EditorMenuItem::make(label && label->isString() ? *label->asString() : id,
                                                   Action::ofxPicked, id);
        // An empty optional never equals a string, so with no current plug-in only "None" is
        // marked.
        item.checked = current == id;
        items.push_back(std::move(item));
    }
    if (plugins.empty() && offerEngineDownload) {
        items.push_back(EditorMenuItem::makeSeparator());
        items.push_back(EditorMenuItem::make("Film engine not installed", Action::none));
        items.push_back(EditorMenuItem::make("Download the film engine…", Action::downloadFilmEngine));
    }
    return items;
}

}  // namespace vt
