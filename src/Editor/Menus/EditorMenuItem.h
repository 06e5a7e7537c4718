// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vt {

// One row of a pop-up menu of the editor window (LUT, develop presets, OpenFX plug-ins), as
// plain data; the window turns a list of them into a menu and sends the picked row back.
struct EditorMenuItem {
    enum class Action {
        none,  // no action: shown disabled unless it holds a submenu
        lutPicked,
        lutChooseFile,
        presetApply,
        presetSave,
        presetDelete,
        ofxPicked,
        downloadFilmEngine,
    };

    bool separator = false;
    std::string title;
    Action action = Action::none;
    // A file path (LUT, preset) or a plug-in identifier; none for "None", "Remove LUT", …
    std::optional<std::string> representedObject;
    bool checked = false;
    // The row's image (a preset thumbnail) shown at imageHeight points.
    std::optional<std::filesystem::path> image;
    int imageHeight = 0;
    std::vector<EditorMenuItem> submenu;

    bool enabled() const { return action != Action::none || !submenu.empty(); }

    static EditorMenuItem makeSeparator() {
        EditorMenuItem item;
        item.separator = true;
        return item;
    }
    static EditorMenuItem make(std::string title, Action action, std::optional<std::string> represented = {}) {
        EditorMenuItem item;
        item.title = std::move(title);
        item.action = action;
        item.representedObject = std::move(represented);
        return item;
    }
};

}  // namespace vt
