// SPDX-License-Identifier: GPL-3.0-or-later
#include "Panels/Settings/PreferencesPane.h"

namespace vt {

// Maps each settings pane to its title and symbol name, and finds a pane again from its title.
const char* preferencesPaneTitle(PreferencesPane pane) {
    switch (pane) {
    case PreferencesPane::icloud: return "Cloud";
    case PreferencesPane::folders: return "Folders";
    case PreferencesPane::display: return "Display";
    case PreferencesPane::editor: return "Editor";
    case PreferencesPane::print: return "Print simulation";
    case PreferencesPane::plugins: return "Plugins";
    }
    // Reached only by a value outside the enumerators, since every one returns above.
    return "";
}

const char* preferencesPaneSymbol(PreferencesPane pane) {
    switch (pane) {
    case PreferencesPane::icloud: return "icloud";
    case PreferencesPane::folders: return "folder";
    case PreferencesPane::display: return "display";
    case PreferencesPane::editor: return "slider.horizontal.3";
    case PreferencesPane::print: return "printer";
    case PreferencesPane::plugins: return "puzzlepiece.extension";
    }
    return "";
}

std::optional<PreferencesPane> preferencesPaneFromRawValue(std::string_view raw) {
    // Compares against the titles themselves, so a renamed title also changes the accepted raw
    // value. The match is exact: "Print" gives nothing because the title is "Print simulation".
    for (PreferencesPane pane : kPreferencesPanes)
        if (raw == preferencesPaneTitle(pane)) return pane;
    return std::nullopt;
}

}  // namespace vt
