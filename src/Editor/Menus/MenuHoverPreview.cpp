// SPDX-License-Identifier: GPL-3.0-or-later
#include "Editor/Menus/MenuHoverPreview.h"

#include "Presets/PresetsMenu/PresetFile.h"
#include "Utils/Logging/Log.h"

#include <filesystem>

namespace vt {

// Shows the highlighted LUT or preset on the view and puts the saved state back afterwards. A
// begin call stores that state, highlights then preview or restore, and the close restores and
// forgets it. A saved LUT also marks the LUT menu as the open one and takes precedence, so
// menuDidClose must run before a presets menu begins.
void MenuHoverPreview::beginLUTMenu() {
    lutHoverSaved_ = view_.shownLUT();
    lutHoverActive_ = false;
}

void MenuHoverPreview::beginPresetsMenu(Payload current) {
    presetHoverSnapshot_ = std::move(current);
    presetHoverActive_ = false;
}

// Needs a saved LUT; both callers test lutHoverSaved_ first.
void MenuHoverPreview::restoreLUT() { view_.restoreLUT(*lutHoverSaved_); }

void MenuHoverPreview::willHighlightItem(const EditorMenuItem* item) {
    using Action = EditorMenuItem::Action;
    if (lutHoverSaved_) {
        if (item && item->action == Action::lutPicked) {
            lutHoverActive_ = true;
            if (item->representedObject) {
                const std::filesystem::path file(*item->representedObject);
                view_.previewLUT(file.string(), file.stem().string(), file.string());
            } else {
                // "None" and "Remove LUT" carry no path, so highlighting them previews the image
                // without a LUT.
                view_.previewLUT(std::nullopt, std::nullopt, std::nullopt);
            }
        } else if (lutHoverActive_) {
            lutHoverActive_ = false;
            restoreLUT();
        }
        return;
    }
    if (!presetHoverSnapshot_) return;
    if (item && item->action == Action::presetApply && item->representedObject) {
        const std::filesystem::path file(*item->representedObject);
        // An unreadable preset falls through to the restore below, so the previous row's preview
        // does not linger.
        if (const auto preset = RawDevelopPresets::readPresetFile(file)) {
            presetHoverActive_ = true;
            applyPayload_(preset->payload);
            return;
        }
        VT_BLOG("⚠️ preset unreadable: " + file.filename().string());
    }
    if (presetHoverActive_) {
        // Clearing the flag makes the restore happen once, not again on each further row without a
        // preview.
        presetHoverActive_ = false;
        applyPayload_(*presetHoverSnapshot_);
    }
}

void MenuHoverPreview::menuDidClose() {
    if (lutHoverSaved_) {
        if (lutHoverActive_) restoreLUT();
        lutHoverActive_ = false;
        lutHoverSaved_.reset();
        return;
    }
    if (presetHoverActive_ && presetHoverSnapshot_) applyPayload_(*presetHoverSnapshot_);
    presetHoverActive_ = false;
    presetHoverSnapshot_.reset();
}

}  // namespace vt
