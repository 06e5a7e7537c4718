// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string_view>

namespace vt {

// How the editor windows draw and whether they show a scope, read from the standard user
// defaults afresh on every call (no caching), so a change in Settings applies at the next
// re-evaluation.
enum class ScopeBackendChoice { nanovg, wgpu, off };

// "nanovg", "wgpu", "off", matched exactly (letter case counts); anything else is nothing.
std::optional<ScopeBackendChoice> scopeBackendChoiceFromRaw(std::string_view raw);
std::string_view rawValue(ScopeBackendChoice choice);

// "RawScopeBackend": "off" and "wgpu" as such, anything else (none included) nanovg.
ScopeBackendChoice scopeBackendPreference();
// "RawPreviewColorDepth" is exactly "8bit".
bool previewColorDepthIs8Bit();
// The Boolean under "RawPreviewEDR"; true when absent or not a Boolean.
bool previewEDREnabled();

}  // namespace vt
