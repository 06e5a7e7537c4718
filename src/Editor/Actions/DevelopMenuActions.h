// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Editor/Menus/EditorMenuItem.h"
#include "Editor/Session/RawEditSession.h"
#include "Editor/Settings/RawEditSettingsView.h"
#include "Presets/PresetsStore/RawDevelopPresets.h"

#include <filesystem>
#include <functional>
#include <vector>

namespace vt {

// What a click in the editor window's presets and LUT menus makes permanent: applying or
// deleting a stored develop preset, setting or clearing the image's LUT. Main thread only.
class DevelopMenuActions {
public:
    DevelopMenuActions(RawEditSession& session, RawEditSettingsView& view, std::function<void()> beep)
        : session_(session), view_(view), beep_(std::move(beep)) {}

    // The store's listing, for tests to replace.
    std::function<std::vector<RawDevelopPresets::Entry>()> listPresets = &RawDevelopPresets::list;

    // Applies the preset's settings, names it as applied (the row's title), persists and logs;
    // an unreadable preset beeps and changes nothing.
    void presetApplyPicked(const EditorMenuItem& item);
    // Removes the preset's files; the applied name goes when it was this preset's.
    void presetDeletePicked(const EditorMenuItem& item);
    // A library LUT, or none ("None", "Remove LUT"); persists.
    void lutMenuItemPicked(const EditorMenuItem& item);
    // A `.cube` file from anywhere, used where it lies; persists.
    void lutFileChosen(const std::filesystem::path& file);

private:
    void setLUTFile(const std::optional<std::filesystem::path>& file);

    RawEditSession& session_;
    RawEditSettingsView& view_;
    std::function<void()> beep_;
};

}  // namespace vt
