// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Metadata/DevelopXMP/RawDevelopClipboardPayload.h"
#include "Presets/PresetsMenu/PresetsMenuItem.h"
#include "Presets/PresetsStore/RawDevelopPresets.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vt {

class PresetHoverPreviewCenter;

// The model of the main menu's "Presets" menu: the saved presets, applying one to the
// browser's action targets, the hover preview while the menu is open, and the two favourites
// commands. The browser's services reach it through `services`, installed at start-up; an
// entry left empty is a service not in this build (no targets, no current folder). Main
// thread only.
class PresetsMenuController {
public:
    using URL = std::filesystem::path;

    static constexpr const char* kSkipBulkConfirmKey = "com.plumbrook.preset.skipBulkConfirm";

    struct BulkConfirmAnswer {
        bool apply = false;
        bool suppress = false;  // "Don’t ask again" was ticked
    };

    struct Services {
        std::function<std::vector<URL>()> actionTargets;
        std::function<std::optional<URL>()> currentFolder;
        std::function<bool(const URL& folder)> isFavorite;
        std::function<void()> addCurrentDirectoryToFavorites;
        std::function<void(const URL& folder)> removeMappedFolder;
        // Captures a command scope with the action name and targets and checks it at once.
        std::function<bool(const std::string& actionName, const std::vector<URL>& targets)> commandScopeIsValid;
        // The modal warning alert of a bulk apply.
        std::function<BulkConfirmAnswer(const std::string& message, const std::string& informativeText)> confirm;
        std::function<void()> beep;
        std::function<std::vector<RawDevelopPresets::Entry>()> presets;
        std::function<void(const RawDevelopClipboard::Payload& payload, const std::vector<URL>& images,
                           const std::string& operationCode, const std::string& detail)>
            apply;
    };

    static PresetsMenuController& shared();
    PresetsMenuController();

    Services services;
    // Called after every rebuild so the view can refill itself.
    std::function<void()> onItemsChanged;

    // Where "Presets" goes among the main menu's item titles: after "Go", else before
    // "Window", else before the last item (0 for an empty menu).
    static std::size_t insertionIndex(const std::vector<std::string>& mainMenuTitles);

    static std::string bulkConfirmMessage(const std::string& title, std::size_t count);
    static constexpr const char* kBulkConfirmInformativeText =
        "The develop settings already in their sidecars will be replaced.";

    const std::vector<PresetsMenuItem>& items() const { return items_; }
    bool isMenuOpen() const { return isMenuOpen_; }

    void rebuildMenu();
    // The favourites or the current folder changed: rebuild unless the menu is open.
    void foldersChanged();

    // Menu delegate.
    void menuNeedsUpdate() { rebuildMenu(); }
    void menuWillOpen() { isMenuOpen_ = true; }
    void willHighlightItem(const PresetsMenuItem* item);
    void menuDidClose();

    // Item actions.
    void applyPreset(const std::optional<URL>& preset, const std::string& title);
    void addCurrentFolder();
    void removeCurrentFolder();

    // The centre the highlights drive; the shared one unless a test sets another.
    std::shared_ptr<PresetHoverPreviewCenter> hoverCenter;

private:
    std::vector<PresetsMenuItem> items_;
    bool isMenuOpen_ = false;
};

}  // namespace vt
