// SPDX-License-Identifier: GPL-3.0-or-later
#include "Presets/PresetsMenu/PresetsMenuController.h"

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Dispatch/NoDestructor.h"
#include "Presets/Apply/RawDevelopClipboardApply.h"
#include "Presets/PresetsMenu/PresetFile.h"
#include "Presets/PresetsMenu/PresetHoverPreviewCenter.h"
#include "Utils/Logging/Log.h"

namespace vt {

// Builds the rows of the Presets menu and carries out their commands. The view asks for a rebuild
// before the menu opens, reports highlights, which are passed to the hover centre, and reports the
// close, which ends the preview. Outside work goes through the services, and each one is tested
// before its call because it may be empty. Targets and the current folder are asked for again when
// a command runs, since they may differ from those the rows were built with.
PresetsMenuController& PresetsMenuController::shared() {
    static platform::detail::NoDestructor<PresetsMenuController> controller;
    return *controller;
}

// Only the preset list and the apply step have defaults here; the other services stay empty until
// they are installed.
PresetsMenuController::PresetsMenuController() : hoverCenter(PresetHoverPreviewCenter::shared()) {
    services.presets = &RawDevelopPresets::list;
    services.apply = &RawDevelopClipboard::apply;
}

// The result is an index to insert at. With File, Go, Window it is 2, just after Go; with File,
// Window, Help it is 1, in front of Window; with File, Edit it is 1, in front of the last title.
std::size_t PresetsMenuController::insertionIndex(const std::vector<std::string>& titles) {
    for (std::size_t i = 0; i < titles.size(); ++i)
        if (titles[i] == "Go") return i + 1;
    for (std::size_t i = 0; i < titles.size(); ++i)
        if (titles[i] == "Window") return i;
    return titles.empty() ? 0 : titles.size() - 1;
}

std::string PresetsMenuController::bulkConfirmMessage(const std::string& title, std::size_t count) {
    return "Apply “" + title + "” to " + std::to_string(count) + " photos?";
}

void PresetsMenuController::rebuildMenu() {
    const std::vector<RawDevelopPresets::Entry> presets = services.presets ? services.presets() : std::vector<RawDevelopPresets::Entry>{};
    const std::vector<URL> targets = services.actionTargets ? services.actionTargets() : std::vector<URL>{};
    items_.clear();
    for (const auto& preset : presets) {
        PresetsMenuItem item;
        item.kind = PresetsMenuItem::Kind::preset;
        item.title = preset.name;
        // Without targets the preset rows stay visible but disabled, and the tooltip says what to
        // select.
        item.enabled = !targets.empty();
        item.toolTip = targets.empty() ? "Select one or more images to apply “" + preset.name + "”"
                                       : "Apply “" + preset.name + "” to " + std::to_string(targets.size()) +
                                             " selected image(s)";
        item.presetURL = preset.url;
        item.thumbnailURL = preset.thumbnailURL;
        // The read serves only the log: the row is added either way, and applyPreset reads the
        // file again when it is chosen.
        if (!RawDevelopPresets::readPresetFile(preset.url))
            VT_BLOG("⚠️ preset unreadable: " + preset.url.filename().string());
        items_.push_back(std::move(item));
    }
    // The values follow the field order of PresetsMenuItem: kind, title, tooltip, enabled, preset
    // file, thumbnail, key. Reordering those fields would break these rows.
    if (presets.empty()) items_.push_back({PresetsMenuItem::Kind::noPresets, "No saved presets", {}, false, {}, {}, {}});
    items_.push_back({PresetsMenuItem::Kind::separator, {}, {}, false, {}, {}, {}});

    const std::optional<URL> folder = services.currentFolder ? services.currentFolder() : std::nullopt;
    // Without a folder both folder rows are disabled; with one, exactly one of them is enabled. If
    // the favourite check is not installed, the folder counts as not a favourite.
    const bool favorite = folder && services.isFavorite && services.isFavorite(*folder);
    items_.push_back({PresetsMenuItem::Kind::addCurrentFolder, "Add Current Folder to Favorites", {},
                      folder && !favorite, {}, {}, {}});
    items_.push_back({PresetsMenuItem::Kind::removeCurrentFolder, "Remove Current Folder from Favorites", {},
                      folder && favorite, {}, {}, "d"});
    // Called last, so that the view reads a complete list.
    if (onItemsChanged) onItemsChanged();
}

void PresetsMenuController::foldersChanged() {
    // A rebuild would replace the rows under an open menu; a change skipped here is picked up by
    // the next menuNeedsUpdate.
    if (!isMenuOpen_) rebuildMenu();
}

void PresetsMenuController::willHighlightItem(const PresetsMenuItem* item) {
    if (!hoverCenter) return;
    // Moving to a disabled row, another kind of row or no row at all ends the preview.
    if (item && item->kind == PresetsMenuItem::Kind::preset && item->enabled && item->presetURL)
        hoverCenter->setHighlightedPreset(item->presetURL);
    else
        hoverCenter->setHighlightedPreset(std::nullopt);
}

void PresetsMenuController::menuDidClose() {
    isMenuOpen_ = false;
    // Uses the unconditional clear, because setting an empty highlight does nothing when none is
    // set.
    if (hoverCenter) hoverCenter->clearHighlightedPreset();
}

// The checks run from silent to visible: no preset or no targets ends quietly, an unreadable file
// logs and beeps, and the question comes only once the command scope is valid.
void PresetsMenuController::applyPreset(const std::optional<URL>& preset, const std::string& title) {
    if (!preset) return;
    const std::vector<URL> targets = services.actionTargets ? services.actionTargets() : std::vector<URL>{};
    if (targets.empty()) return;
    const auto stored = RawDevelopPresets::readPresetFile(*preset);
    if (!stored) {
        VT_BLOG("⚠️ preset unreadable: " + preset->filename().string());
        if (services.beep) services.beep();
        return;
    }
    if (services.commandScopeIsValid && !services.commandScopeIsValid("Preset “" + title + "”", targets)) return;
    auto& defaults = platform::UserDefaults::standard();
    // One target is applied without asking; from two on the question appears, unless the user has
    // switched it off.
    if (targets.size() >= 2 && !defaults.boolValue(kSkipBulkConfirmKey)) {
        // Without a confirm service the default answer has apply false, so a bulk apply is refused
        // rather than run unasked.
        const BulkConfirmAnswer answer = services.confirm
                                             ? services.confirm(bulkConfirmMessage(title, targets.size()),
                                                                kBulkConfirmInformativeText)
                                             : BulkConfirmAnswer{};
        if (!answer.apply) return;
        // Reached only after a yes, so ticking the box and then cancelling does not silence later
        // questions.
        if (answer.suppress) defaults.set(kSkipBulkConfirmKey, Value(true));
    }
    if (services.apply) services.apply(stored->payload, targets, "APPLY_PRESET", title);
    VT_BLOG("🎛️ preset “" + title + "” applied to " + std::to_string(targets.size()) + " file(s)");
}

void PresetsMenuController::addCurrentFolder() {
    if (services.addCurrentDirectoryToFavorites) services.addCurrentDirectoryToFavorites();
}

void PresetsMenuController::removeCurrentFolder() {
    const std::optional<URL> folder = services.currentFolder ? services.currentFolder() : std::nullopt;
    if (folder && services.removeMappedFolder) services.removeMappedFolder(*folder);
}

}  // namespace vt
