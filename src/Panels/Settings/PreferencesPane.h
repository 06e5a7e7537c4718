// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace vt {

// The panes of the Settings window, in the order of its pane list.
enum class PreferencesPane { icloud, folders, display, editor, print, plugins };

inline constexpr std::array<PreferencesPane, 6> kPreferencesPanes = {
    PreferencesPane::icloud, PreferencesPane::folders, PreferencesPane::display,
    PreferencesPane::editor, PreferencesPane::print,   PreferencesPane::plugins};

// The pane's raw value, which is also its title: "Cloud", "Folders", "Display", "Editor",
// "Print simulation", "Plugins".
const char* preferencesPaneTitle(PreferencesPane pane);
// The name of the pane's symbol in the system symbol set ("icloud", "folder", …).
const char* preferencesPaneSymbol(PreferencesPane pane);
// Exactly one of the six titles gives its pane; anything else gives none.
std::optional<PreferencesPane> preferencesPaneFromRawValue(std::string_view raw);

}  // namespace vt
