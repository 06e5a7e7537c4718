// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Editor/Menus/EditorMenuItem.h"
#include "Editor/Settings/LUTPreviewView.h"
#include "Metadata/DevelopXMP/RawDevelopClipboardPayload.h"

#include <functional>
#include <optional>
#include <string>

namespace vt {

// What the image shows while the user moves through the window's presets or LUT menu: the
// highlighted preset or LUT is put on the edit view, and what the view had when the menu
// opened comes back when the highlight leaves such a row and when the menu closes. Nothing
// of a preview is persisted: LUTs are shown through LUTPreviewView, which cannot commit, and
// presets through the caller's `applyPayload`, which must not. A click is made permanent by
// the row's action after the close. Main thread only.
class MenuHoverPreview {
public:
    using Payload = RawDevelopClipboard::Payload;
    using ApplyPayload = std::function<void(const Payload&)>;

    using SavedLUT = LUTPreviewView::ShownLUT;

    MenuHoverPreview(LUTPreviewView& view, ApplyPayload applyPayload)
        : view_(view), applyPayload_(std::move(applyPayload)) {}

    // A LUT menu opens: remembers the view's LUT (replacing an earlier one).
    void beginLUTMenu();
    // A presets menu opens with the view's current settings.
    void beginPresetsMenu(Payload current);

    // Menu delegate: the highlighted row, or none.
    void willHighlightItem(const EditorMenuItem* item);
    void menuDidClose();

    const std::optional<SavedLUT>& lutHoverSaved() const { return lutHoverSaved_; }
    bool lutHoverActive() const { return lutHoverActive_; }
    const std::optional<Payload>& presetHoverSnapshot() const { return presetHoverSnapshot_; }
    bool presetHoverActive() const { return presetHoverActive_; }

private:
    void restoreLUT();

    LUTPreviewView& view_;
    ApplyPayload applyPayload_;
    std::optional<SavedLUT> lutHoverSaved_;
    bool lutHoverActive_ = false;
    std::optional<Payload> presetHoverSnapshot_;
    bool presetHoverActive_ = false;
};

}  // namespace vt
