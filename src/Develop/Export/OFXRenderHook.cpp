// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/Export/OFXRenderHook.h"

#include <utility>

namespace vt {

namespace {
// Holds one function slot for the whole process, which the setter fills and the render call reads.
// The slot is built on first use, so it can be set during static initialisation. Storing an empty
// function means no host again.
PBOFXRenderFunction& renderFunction() {
    static PBOFXRenderFunction function;
    return function;
}
}  // namespace

void pbSetOFXRenderFunction(PBOFXRenderFunction function) { renderFunction() = std::move(function); }
bool pbHasOFXRenderFunction() { return bool(renderFunction()); }

std::optional<std::string> pbRenderOFXPlugin(const std::string& plugin, float* rgba, int width,
                                             int height, const ValueMap& params) {
    const PBOFXRenderFunction& function = renderFunction();
    if (!function) return std::string("unknown OpenFX plug-in: ") + plugin;
    return function(plugin, rgba, width, height, params);
}

}  // namespace vt
