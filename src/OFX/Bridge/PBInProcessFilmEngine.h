// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "OFX/Bridge/PBFilmEngineBackend.h"

namespace vt {

// The film engine of this build: every operation goes straight to the in-process host.
class PBInProcessFilmEngine final : public PBFilmEngineBackend {
public:
    // These operations override PBFilmEngineBackend, which VTFilmEngineClient stands in for as
    // well, so a changed signature has to change in all three places.
    std::string scanAndDescribe() override;
    std::vector<std::string> discoveredIdentifiers() override;
    ValueArray renderablePlugins() override;
    ValueArray parametersForPlugin(const std::string& identifier) override;
    // Error is an optional text: no value means success, a text says what went wrong.
    Error beginLiveInstanceForPlugin(const std::string& identifier, const ValueMap* params) override;
    Error syncLiveInstanceForPlugin(const std::string& identifier, const ValueMap* params) override;
    void destroyLiveInstance(const std::string& identifier) override;
    bool hasLiveInstanceForPlugin(const std::string& identifier) override;
    Error setParam(const std::string& name, const Value* values, const std::string& identifier) override;
    Error pressButton(const std::string& name, const std::string& identifier) override;
    void purgeCaches(bool dropWarm) override;
    // rgba is input and output in one: it brings in width × height pixels of four floats and
    // receives the rendered frame in place.
    Error renderPlugin(const std::string& identifier, float* rgba, std::int32_t width, std::int32_t height,
                       const ValueMap* params) override;
};

}  // namespace vt
