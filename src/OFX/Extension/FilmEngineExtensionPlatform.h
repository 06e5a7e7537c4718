// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "OFX/Extension/FilmEngineFrameSurface.h"
#include "OFX/Extension/PBFilmEngineXPC.h"
#include "Platform/Foundation/Result.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vt {

// What the film-engine client needs of the system to reach an extension: discovering the
// installed extensions of an extension point, starting one's process, a connection to it
// and shared frame surfaces. Errors are their descriptions.

struct FilmEngineExtensionIdentity {
    std::string bundleIdentifier;
};

// The installed matching extensions: the current set first, then a new set whenever it
// changes. next() waits for the next set; nothing when the sequence has ended.
class FilmEngineIdentitySequence {
public:
    virtual ~FilmEngineIdentitySequence() = default;
    virtual std::optional<std::vector<FilmEngineExtensionIdentity>> next() = 0;
};

class FilmEngineXPCConnection {
public:
    virtual ~FilmEngineXPCConnection() = default;
    virtual void setRemoteObjectInterface(FilmEngineXPCInterface interface) = 0;
    // Handlers run on the connection's own queue; setting nothing removes them.
    virtual void setInvalidationHandler(std::function<void()> handler) = 0;
    virtual void setInterruptionHandler(std::function<void()> handler) = 0;
    virtual void resume() = 0;
    // The remote object, or nothing when it does not serve PBFilmEngineXPC. A failed
    // message reaches the error handler instead of its reply.
    virtual std::shared_ptr<PBFilmEngineXPC> remoteObjectProxy(std::function<void(const std::string&)> errorHandler) = 0;
};

class FilmEngineExtensionProcess {
public:
    virtual ~FilmEngineExtensionProcess() = default;
    virtual Result<std::shared_ptr<FilmEngineXPCConnection>, std::string> makeXPCConnection() = 0;
};

class FilmEngineExtensionPlatform {
public:
    virtual ~FilmEngineExtensionPlatform() = default;
    virtual Result<std::unique_ptr<FilmEngineIdentitySequence>, std::string> identities(
        const std::string& extensionPoint) = 0;
    virtual Result<std::shared_ptr<FilmEngineExtensionProcess>, std::string> startProcess(
        const FilmEngineExtensionIdentity& identity, std::function<void()> onInterrupted) = 0;
    virtual std::shared_ptr<FilmEngineFrameSurface> makeFrameSurface(const FilmEngineFrameSurface::Properties& properties) {
        return FilmEngineFrameSurface::make(properties);
    }

    // This system has no app extensions: the sequence reports that none is installed and
    // ends, so nothing is ever started.
    static std::shared_ptr<FilmEngineExtensionPlatform> none();
};

}  // namespace vt
