// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Value.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vt {

class FilmEngineFrameSurface;

// What a film-engine extension serves over its connection: the film-engine operations,
// each answering once through its reply (an error text, or nothing on success). Render
// reads the frame from the surface and, before replying with nothing, writes the rendered
// frame back into it.
class PBFilmEngineXPC {
public:
    using ErrorReply = std::function<void(std::optional<std::string> error)>;

    virtual ~PBFilmEngineXPC() = default;

    virtual void scanAndDescribe(std::function<void(std::string report)> reply) = 0;
    virtual void renderablePlugins(std::function<void(ValueArray plugins)> reply) = 0;
    virtual void parametersForPlugin(const std::string& identifier, std::function<void(ValueArray params)> reply) = 0;
    virtual void beginLiveInstanceForPlugin(const std::string& identifier, const std::optional<ValueMap>& params,
                                            ErrorReply reply) = 0;
    virtual void syncLiveInstanceForPlugin(const std::string& identifier, const std::optional<ValueMap>& params,
                                           ErrorReply reply) = 0;
    virtual void destroyLiveInstance(const std::string& identifier, std::function<void()> reply) = 0;
    virtual void hasLiveInstanceForPlugin(const std::string& identifier, std::function<void(bool live)> reply) = 0;
    virtual void setParam(const std::string& name, const ValueArray& values, const std::string& identifier,
                          ErrorReply reply) = 0;
    virtual void pressButton(const std::string& name, const std::string& identifier, ErrorReply reply) = 0;
    virtual void purgeCaches(bool dropWarm, std::function<void()> reply) = 0;
    virtual void renderPlugin(const std::string& identifier, std::shared_ptr<FilmEngineFrameSurface> surface,
                              const std::optional<ValueMap>& params, ErrorReply reply) = 0;
};

// The interface description a connection to an extension is given: the classes allowed
// inside the collection arguments of six slots (argument indexes from 0 without the reply;
// "reply" slots are arguments of the reply).
struct FilmEngineXPCInterface {
    struct Slot {
        std::string method;
        int argument = 0;
        bool ofReply = false;
    };
    std::string protocol;
    std::vector<std::string> allowedClasses;
    std::vector<Slot> collectionSlots;
};

// Built afresh on each call.
FilmEngineXPCInterface pbFilmEngineXPCInterface();

}  // namespace vt
