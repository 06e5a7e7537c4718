// SPDX-License-Identifier: GPL-3.0-or-later
#include "Editor/Actions/DevelopMenuActions.h"

#include "Platform/Files/FileUtil.h"
#include "Presets/PresetsMenu/PresetFile.h"
#include "Utils/Logging/Log.h"

#include <algorithm>

namespace vt {

// Carries out menu picks by changing the session and the settings view. An item's
// representedObject is the path of its file, and its absence means something else in each handler:
// applying beeps, deleting does nothing, and the LUT menu clears the LUT. Both LUT handlers end in
// setLUTFile, which sets the view and then persists.
void DevelopMenuActions::presetApplyPicked(const EditorMenuItem& item) {
    if (!item.representedObject) {
        if (beep_) beep_();
        return;
    }
    const std::filesystem::path file(*item.representedObject);
    const auto preset = RawDevelopPresets::readPresetFile(file);
    if (!preset) {
        VT_BLOG("⚠️ preset unreadable: " + file.filename().string());
        if (beep_) beep_();
        return;
    }
    session_.applyPayload(preset->payload);
    // The name shown is the row's, not the one inside the file.
    view_.setAppliedPresetName(item.title);
    // Runs after both the settings and the name are set, so that it acts on the finished state.
    session_.persist();
    VT_BLOG("🎛️ preset applied: \u201C" + item.title + "\u201D → " + platform::lastPathComponent(session_.fileURL()));
}

void DevelopMenuActions::presetDeletePicked(const EditorMenuItem& item) {
    if (!item.representedObject) return;
    const std::filesystem::path file(*item.representedObject);
    // Listed before the delete, because the entry's name is needed once the file is gone.
    const std::vector<RawDevelopPresets::Entry> presets = listPresets ? listPresets() : std::vector<RawDevelopPresets::Entry>{};
    const auto found = std::find_if(presets.begin(), presets.end(),
                                    [&](const RawDevelopPresets::Entry& entry) { return entry.url == file; });
    RawDevelopPresets::deletePreset(file);
    // The view knows the applied preset by name, so names are compared here; a file that was not
    // in the listing leaves the name alone.
    if (found != presets.end() && view_.appliedPresetName() == found->name) view_.setAppliedPresetName(std::nullopt);
}

void DevelopMenuActions::lutMenuItemPicked(const EditorMenuItem& item) {
    setLUTFile(item.representedObject ? std::optional<std::filesystem::path>(*item.representedObject) : std::nullopt);
}

void DevelopMenuActions::lutFileChosen(const std::filesystem::path& file) { setLUTFile(file); }

void DevelopMenuActions::setLUTFile(const std::optional<std::filesystem::path>& file) {
    // For /luts/Film.cube the middle argument is Film and the other two are the full path.
    if (file) view_.setLUTPath(file->string(), file->stem().string(), file->string());
    else view_.setLUTPath(std::nullopt, std::nullopt, std::nullopt);
    session_.persist();
}

}  // namespace vt
