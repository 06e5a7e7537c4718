// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/Launch/FilmEngineWiring.h"

#include "Develop/Export/OFXRenderHook.h"
#include "OFX/Host/PBOFXHost.h"
#include "SkiaRaw/Film/PBFilmEngineLiveInstances.h"

namespace vt::launch {

// Connects the develop code to the OpenFX host through two hooks: one function that renders a
// plugin over a float RGBA buffer, and a set of functions that list plugins and begin or destroy
// live instances.
void installFilmEngineHost() {
    pbSetOFXRenderFunction([](const std::string& plugin, float* rgba, int width, int height, const ValueMap& params) {
        return PBOFXHost::renderPlugin(plugin, rgba, width, height, &params);
    });
    PBFilmEngineLiveInstances live;
    live.discoveredIdentifiers = [] { return PBOFXHost::discoveredIdentifiers(); };
    live.begin = [](const std::string& identifier, const std::optional<ValueMap>& params) {
        // Absent parameters reach the host as a null pointer; otherwise it points into the
        // caller's map, which is borrowed for this call.
        return PBOFXHost::beginLiveInstanceForPlugin(identifier, params ? &*params : nullptr);
    };
    live.destroy = [](const std::string& identifier) { PBOFXHost::destroyLiveInstance(identifier); };
    pbSetFilmEngineLiveInstances(std::move(live));
}

}  // namespace vt::launch
