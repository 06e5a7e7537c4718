// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vt {

// The film-engine operations, as any film engine serves them (the in-process OpenFX host,
// or an engine in a separate process). Error-returning operations give nothing on success
// and the error text on failure; the meanings are those of PBOFXHost.
class PBFilmEngineBackend {
public:
    using Error = std::optional<std::string>;

    virtual ~PBFilmEngineBackend() = default;

    virtual std::string scanAndDescribe() = 0;
    virtual std::vector<std::string> discoveredIdentifiers() = 0;
    virtual ValueArray renderablePlugins() = 0;
    virtual ValueArray parametersForPlugin(const std::string& identifier) = 0;
    virtual Error beginLiveInstanceForPlugin(const std::string& identifier, const ValueMap* params) = 0;
    virtual Error syncLiveInstanceForPlugin(const std::string& identifier, const ValueMap* params) = 0;
    virtual void destroyLiveInstance(const std::string& identifier) = 0;
    virtual bool hasLiveInstanceForPlugin(const std::string& identifier) = 0;
    virtual Error setParam(const std::string& name, const Value* values, const std::string& identifier) = 0;
    virtual Error pressButton(const std::string& name, const std::string& identifier) = 0;
    virtual void purgeCaches(bool dropWarm) = 0;
    // width × height RGBA floats, rows of width × 16 bytes, bottom row first, in place.
    virtual Error renderPlugin(const std::string& identifier, float* rgba, std::int32_t width, std::int32_t height,
                               const ValueMap* params) = 0;
};

}  // namespace vt
