// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaRaw/Scope/PBScopeBackend.h"

namespace vt {

// Maps a name to a scope renderer by exact, case-sensitive comparison, so "Off" or an empty name
// gives nanoVG.
PBScopeBackend PBScopeBackendFromString(std::string_view name) {
    if (name == "off") return PBScopeBackend::none;
    if (name == "wgpu") return PBScopeBackend::wgpu;
    return PBScopeBackend::nanoVG;
}

}  // namespace vt
