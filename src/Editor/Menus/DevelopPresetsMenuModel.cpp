// SPDX-License-Identifier: GPL-3.0-or-later
#include "Editor/Menus/DevelopPresetsMenuModel.h"

#include "Presets/PresetsMenu/PresetFile.h"
#include "Utils/Logging/Log.h"

namespace vt {

// Turns the stored presets into plain menu rows: the presets themselves, then the save row, then,
// when there are presets, a submenu to delete them. A preset's apply and delete rows both carry
// its file path; MenuHoverPreview reads it back from the apply row to preview the preset.
std::vector<EditorMenuItem> buildDevelopPresetsMenu(const std::vector<RawDevelopPresets::Entry>& presets,
                                                    const std::optional<std::string>& appliedPresetName) {
    using Action = EditorMenuItem::Action;
    std::vector<EditorMenuItem> items;
    // With Action::none and no submenu, enabled() is false, so this placeholder shows disabled.
    if (presets.empty()) items.push_back(EditorMenuItem::make("No saved presets", Action::none));
    for (const RawDevelopPresets::Entry& preset : presets) {
        EditorMenuItem item = EditorMenuItem::make(preset.name, Action::presetApply, preset.url.string());
        // The decoded preset is dropped: the read serves only the log, and the row is added either
        // way.
        if (!RawDevelopPresets::readPresetFile(preset.url))
            VT_BLOG("⚠️ preset unreadable: " + preset.url.filename().string());
        if (preset.thumbnailURL) {
            item.image = preset.thumbnailURL;
            item.imageHeight = kPresetMenuThumbnailHeight;
        }
        // Matched by name, not by path; with no applied preset no row is marked.
        item.checked = appliedPresetName && *appliedPresetName == preset.name;
        items.push_back(std::move(item));
    }
    items.push_back(EditorMenuItem::makeSeparator());
    items.push_back(EditorMenuItem::make("Save preset…", Action::presetSave));
    if (!presets.empty()) {
        items.push_back(EditorMenuItem::makeSeparator());
        // Stays enabled despite Action::none, because the loop below fills its submenu.
        EditorMenuItem manage = EditorMenuItem::make("Manage", Action::none);
        for (const RawDevelopPresets::Entry& preset : presets)
            manage.submenu.push_back(EditorMenuItem::make("Delete \u201C" + preset.name + "\u201D", Action::presetDelete,
                                                          preset.url.string()));
        items.push_back(std::move(manage));
    }
    return items;
}

}  // namespace vt
