// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string_view>

namespace vt {

// How the editor draws its vectorscope ("RawScopeBackend"): no scope, or one of the two
// vector renderers, which both draw through the same scope view here.
enum class PBScopeBackend { none = 0, nanoVG = 1, wgpu = 2 };

// "off" → none, "wgpu" → wgpu, anything else → nanoVG.
PBScopeBackend PBScopeBackendFromString(std::string_view name);

}  // namespace vt
