// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vt {

class OFXParamsPanelModel;

// The presets menu of a parameter panel: the stored presets of its plug-in, applied to the
// panel, saved from its current overrides and deleted. The window turns the entries into a
// menu and sends the picked entry back.
class OFXPanelPresets {
public:
    struct Entry {
        enum class Kind { preset, noPresets, separator, save, manage, remove };
        Kind kind = Kind::separator;
        std::string title;
        std::filesystem::path url;                        // preset and remove entries
        std::optional<std::filesystem::path> thumbnail;   // preset entries with a thumbnail
        bool checked = false;                             // the panel holds the preset's values
        bool enabled = true;
        std::vector<Entry> submenu;                       // "Manage"

        static Entry make(Kind kind, std::string title = {}, std::filesystem::path url = {});
    };

    static constexpr int thumbnailHeight = 72;
    static constexpr int snapshotLongEdge = 320;

    explicit OFXPanelPresets(OFXParamsPanelModel& model) : model_(model) {}

    // Built anew at each click; reads every preset file once.
    std::vector<Entry> buildPresetsMenu() const;
    // The name of a preset holding the current values, else the plug-in label, numbered
    // past the names already taken.
    std::string suggestedPresetName() const;

    void presetApplyPicked(const std::optional<std::filesystem::path>& url, const std::string& title);
    void presetSavePicked();
    void presetDeletePicked(const std::optional<std::filesystem::path>& url);

private:
    OFXParamsPanelModel& model_;
};

}  // namespace vt
