// SPDX-License-Identifier: GPL-3.0-or-later
#include "Editor/Preferences/EditorDisplayPreferences.h"

#include "Platform/Defaults/UserDefaults.h"

namespace vt {

// Reads the display preferences from the user defaults, turning missing or unexpected values into
// a fixed choice.
PBScopeBackend scopeBackendPreference() {
    return PBScopeBackendFromString(platform::UserDefaults::standard().string("RawScopeBackend").value_or(""));
}

bool previewColorDepthIs8Bit() {
    // Compares optionals, so an absent value is simply unequal and gives false.
    return platform::UserDefaults::standard().string("RawPreviewColorDepth") == std::optional<std::string>("8bit");
}

bool previewEDREnabled() {
    const auto value = platform::UserDefaults::standard().object("RawPreviewEDR");
    // A stored text or number is ignored, not converted.
    if (value && value->isBool()) return *value->asBool();
    return true;
}

}  // namespace vt
