// SPDX-License-Identifier: GPL-3.0-or-later
#include "OFX/Panel/OFXPanelPresets.h"

#include "OFX/Panel/OFXParamsPanelModel.h"
#include "OFX/Panel/OFXValueLists.h"
#include "OFX/Presets/OFXPluginPresets.h"
#include "Utils/Logging/Log.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <set>

namespace vt {
namespace {

// Builds the preset menu of the parameter panel and carries out its choices. The menu and the
// suggested name both compare the model's current overrides with the stored presets. Saving is a
// chain that can wait twice for the owner: presetSavePicked fixes the overrides and asks for a
// name, requestSnapshotAndSave asks for a picture, and storePreset writes the result. A step whose
// callback is not set is passed over, and a late answer checks the model's lifetime before
// touching the model.
std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

std::string trimmedPresetText(const std::string& text) {
    const auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
    auto begin = std::find_if_not(text.begin(), text.end(), isSpace);
    // The backward search stops at `begin`, so a text of nothing but spaces gives an empty range
    // instead of crossed iterators.
    auto end = std::find_if_not(text.rbegin(), std::string::const_reverse_iterator(begin), isSpace).base();
    return std::string(begin, end);
}

bool holds(const std::filesystem::path& url, const ValueMap& current) {
    const auto values = OFXPluginPresets::load(url);
    // A preset that cannot be loaded counts as not matching.
    return values && ofxValueMapsEqual(*values, current);
}

// Saving outlives the menu: the owner may ask for a name and a snapshot and answer later.
void storePreset(OFXParamsPanelModel& model, const std::optional<platform::Picture>& image, const std::string& name,
                 const ValueMap& overrides) {
    if (OFXPluginPresets::save(model.pluginIdentifier, name, overrides, image ? &*image : nullptr)) {
        model.showStatus("");
    } else {
        model.showStatus("⚠️ Could not save preset “" + name + "”");
    }
}

void requestSnapshotAndSave(OFXParamsPanelModel& model, const std::string& name, const ValueMap& overrides) {
    // Without a snapshot handler the preset is stored at once, without a picture.
    if (!model.onRequestSnapshot) {
        storePreset(model, std::nullopt, name, overrides);
        return;
    }
    model.onRequestSnapshot(OFXPanelPresets::snapshotLongEdge,
                            [panel = &model, life = model.lifetime(), name, overrides](std::optional<platform::Picture> image) {
                                // The captured panel is a plain pointer, so this test has to come
                                // before any use of it. Once the model is gone, the preset is not
                                // saved.
                                if (life.expired()) return;
                                storePreset(*panel, image, name, overrides);
                            });
}

}  // namespace

OFXPanelPresets::Entry OFXPanelPresets::Entry::make(Kind kind, std::string title, std::filesystem::path url) {
    Entry entry;
    entry.kind = kind;
    entry.title = std::move(title);
    entry.url = std::move(url);
    return entry;
}

std::vector<OFXPanelPresets::Entry> OFXPanelPresets::buildPresetsMenu() const {
    const auto presets = OFXPluginPresets::list(model_.pluginIdentifier);
    const ValueMap current = model_.currentOverrides();
    using Kind = Entry::Kind;
    std::vector<Entry> menu;
    for (const auto& preset : presets) {
        Entry item = Entry::make(Kind::preset, preset.name, preset.url);
        item.thumbnail = preset.thumbnail;
        // Each preset is compared on its own, so several with equal values are all checked.
        item.checked = holds(preset.url, current);
        menu.push_back(std::move(item));
    }
    if (presets.empty()) {
        menu.push_back(Entry::make(Kind::noPresets, "No saved presets"));
        menu.back().enabled = false;
    }
    menu.push_back(Entry::make(Kind::separator));
    menu.push_back(Entry::make(Kind::save, "Save preset…"));
    if (!presets.empty()) {
        menu.push_back(Entry::make(Kind::separator));
        Entry manage = Entry::make(Kind::manage, "Manage");
        for (const auto& preset : presets) {
            // The entry carries the preset's path, which is what presetDeletePicked needs to
            // remove it.
            manage.submenu.push_back(Entry::make(Kind::remove, "Delete “" + preset.name + "”", preset.url));
        }
        menu.push_back(std::move(manage));
    }
    return menu;
}

std::string OFXPanelPresets::suggestedPresetName() const {
    const auto presets = OFXPluginPresets::list(model_.pluginIdentifier);
    const ValueMap current = model_.currentOverrides();
    for (const auto& preset : presets) {
        // When the current values already belong to a preset, the first such name in list order is
        // suggested rather than a new one.
        if (holds(preset.url, current)) return preset.name;
    }
    std::set<std::string> taken;
    for (const auto& preset : presets) taken.insert(lowered(preset.name));
    // Names are compared in lower case, but the suggestion keeps the label's own spelling. With
    // label "Glow" and presets "glow" and "GLOW 2", the result is "Glow 3".
    const std::string label = lowered(model_.pluginLabel);
    if (!taken.count(label)) return model_.pluginLabel;
    for (int n = 2;; ++n) {
        if (!taken.count(label + " " + std::to_string(n))) return model_.pluginLabel + " " + std::to_string(n);
    }
}

void OFXPanelPresets::presetApplyPicked(const std::optional<std::filesystem::path>& url, const std::string& title) {
    if (!url) return;
    const auto values = OFXPluginPresets::load(*url);
    // A preset that fails to load leaves the parameters untouched and announces no change.
    if (!values) return;
    // The values go in before the change is announced, so whoever is told finds the new ones.
    model_.applyValues(*values);
    model_.emitChange(true);
    VT_BLOG("🎛️ OFX preset applied: “" + title + "” → " + model_.pluginIdentifier);
}

void OFXPanelPresets::presetSavePicked() {
    // What is saved is fixed now; edits made while the user names the preset do not count.
    const ValueMap overrides = model_.currentOverrides();
    const std::string name = suggestedPresetName();
    // With nobody to ask, the suggested name is used as it is.
    if (!model_.onRequestPresetName) {
        requestSnapshotAndSave(model_, name, overrides);
        return;
    }
    model_.onRequestPresetName(name, [panel = &model_, life = model_.lifetime(), overrides](std::optional<std::string> chosen) {
        // No answer means the user gave up; a name of only spaces is treated the same way below.
        if (life.expired() || !chosen) return;
        const std::string cleaned = trimmedPresetText(*chosen);
        if (cleaned.empty()) return;
        requestSnapshotAndSave(*panel, cleaned, overrides);
    });
}

// Only the stored preset goes; the parameter values stay, and the next buildPresetsMenu call lists
// the presets afresh.
void OFXPanelPresets::presetDeletePicked(const std::optional<std::filesystem::path>& url) {
    if (url) OFXPluginPresets::remove(*url);
}

}  // namespace vt
