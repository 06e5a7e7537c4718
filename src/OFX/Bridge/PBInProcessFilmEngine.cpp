// SPDX-License-Identifier: GPL-3.0-or-later
#include "OFX/Bridge/PBInProcessFilmEngine.h"

#include "OFX/Host/PBOFXHost.h"

namespace vt {

// Serves the backend interface by passing calls on to the static functions of PBOFXHost and
// returning their results unchanged. These methods keep no state and add no locking or checks, so
// threading rules and the handling of bad input are those of the host. Because the host is reached
// through static functions, separate objects of this class all drive the same one.
std::string PBInProcessFilmEngine::scanAndDescribe() { return PBOFXHost::scanAndDescribe(); }
std::vector<std::string> PBInProcessFilmEngine::discoveredIdentifiers() { return PBOFXHost::discoveredIdentifiers(); }
ValueArray PBInProcessFilmEngine::renderablePlugins() { return PBOFXHost::renderablePlugins(); }
ValueArray PBInProcessFilmEngine::parametersForPlugin(const std::string& identifier) {
    return PBOFXHost::parametersForPlugin(identifier);
}
// The params pointer goes on as it came, null included, and the error text comes back unaltered;
// an empty result means success.
PBFilmEngineBackend::Error PBInProcessFilmEngine::beginLiveInstanceForPlugin(const std::string& identifier,
                                                                             const ValueMap* params) {
    return PBOFXHost::beginLiveInstanceForPlugin(identifier, params);
}
PBFilmEngineBackend::Error PBInProcessFilmEngine::syncLiveInstanceForPlugin(const std::string& identifier,
                                                                            const ValueMap* params) {
    return PBOFXHost::syncLiveInstanceForPlugin(identifier, params);
}
void PBInProcessFilmEngine::destroyLiveInstance(const std::string& identifier) {
    PBOFXHost::destroyLiveInstance(identifier);
}
bool PBInProcessFilmEngine::hasLiveInstanceForPlugin(const std::string& identifier) {
    return PBOFXHost::hasLiveInstanceForPlugin(identifier);
}
PBFilmEngineBackend::Error PBInProcessFilmEngine::setParam(const std::string& name, const Value* values,
                                                           const std::string& identifier) {
    return PBOFXHost::setParam(name, values, identifier);
}
PBFilmEngineBackend::Error PBInProcessFilmEngine::pressButton(const std::string& name, const std::string& identifier) {
    return PBOFXHost::pressButton(name, identifier);
}
void PBInProcessFilmEngine::purgeCaches(bool dropWarm) { PBOFXHost::purgeCaches(dropWarm); }
// The host works directly on the caller's pixels, as no copy is made here. The buffer must
// therefore hold width × height × 4 floats and stay alive until the call returns: 100 × 50 pixels
// take 20000 floats.
PBFilmEngineBackend::Error PBInProcessFilmEngine::renderPlugin(const std::string& identifier, float* rgba,
                                                               std::int32_t width, std::int32_t height,
                                                               const ValueMap* params) {
    return PBOFXHost::renderPlugin(identifier, rgba, width, height, params);
}

}  // namespace vt
