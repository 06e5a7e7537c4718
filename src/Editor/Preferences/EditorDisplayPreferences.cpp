// SPDX-License-Identifier: GPL-3.0-or-later
#include "Editor/Preferences/EditorDisplayPreferences.h"

#include "Platform/Defaults/UserDefaults.h"

namespace vt {

std::optional<ScopeBackendChoice> scopeBackendChoiceFromRaw(std::string_view raw) {
    if (raw == "nanovg") return ScopeBackendChoice::nanovg;
    if (raw == "wgpu") return ScopeBackendChoice::wgpu;
    if (raw == "off") return ScopeBackendChoice::off;
    return std::nullopt;
}

std::string_view rawValue(ScopeBackendChoice choice) {
    switch (choice) {
    case ScopeBackendChoice::wgpu: return "wgpu";
    case ScopeBackendChoice::off: return "off";
    case ScopeBackendChoice::nanovg: break;
    }
    return "nanovg";
}

ScopeBackendChoice scopeBackendPreference() {
    const auto raw = platform::UserDefaults::standard().string("RawScopeBackend");
    return scopeBackendChoiceFromRaw(raw.value_or("")).value_or(ScopeBackendChoice::nanovg);
}

bool previewColorDepthIs8Bit() {
    return platform::UserDefaults::standard().string("RawPreviewColorDepth") == std::optional<std::string>("8bit");
}

bool previewEDREnabled() {
    const auto value = platform::UserDefaults::standard().object("RawPreviewEDR");
    if (value && value->isBool()) return *value->asBool();
    return true;
}

}  // namespace vt
