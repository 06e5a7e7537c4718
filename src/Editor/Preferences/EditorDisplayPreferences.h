// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SkiaRaw/Scope/PBScopeBackend.h"

namespace vt {

// How the editor windows draw and whether they show a scope, read from the standard user
// defaults afresh on every call (no caching), so a change in Settings applies at the next
// re-evaluation.

// "RawScopeBackend": "off" and "wgpu" as such, anything else (none included) nanoVG.
PBScopeBackend scopeBackendPreference();
// "RawPreviewColorDepth" is exactly "8bit".
bool previewColorDepthIs8Bit();
// The Boolean under "RawPreviewEDR"; true when absent or not a Boolean.
bool previewEDREnabled();

}  // namespace vt
