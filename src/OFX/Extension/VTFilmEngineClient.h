// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "OFX/Bridge/PBFilmEngineBackend.h"
#include "OFX/Extension/FilmEngineExtensionPlatform.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace vt {

// The program's side of a separately installed film-engine extension: finds the installed
// extension, starts it, keeps one connection to it and serves every film-engine operation
// as a blocking call over that connection with a time-out. While connected it is the
// bridge's backend; whenever the connection fails or goes away it clears that slot.
//
// Only a build whose bridge runs the film engine as an extension installs it; in this
// build install() returns at once and the in-process host serves every call.
class VTFilmEngineClient final : public PBFilmEngineBackend, public std::enable_shared_from_this<VTFilmEngineClient> {
public:
    static constexpr const char* extensionPointIdentifier = "uk.quillhaven.vantrel.filmengine";
    static constexpr const char* notReachable = "Film engine not reachable";

    struct Timeouts {
        double call = 8.0;
        double longCall = 120.0;  // button presses and renders
    };

    static std::shared_ptr<VTFilmEngineClient> shared();
    // Starts discovery on a utility-priority task when the build runs the engine as an
    // extension; otherwise does nothing.
    static void install();

    explicit VTFilmEngineClient(std::shared_ptr<FilmEngineExtensionPlatform> platform);
    VTFilmEngineClient(std::shared_ptr<FilmEngineExtensionPlatform> platform, Timeouts timeouts);

    // Connects to the first installed extension of each set the discovery delivers, until the
    // sequence ends. Blocks; runs on the install task.
    void discoverAndConnect();

    std::string scanAndDescribe() override;
    std::vector<std::string> discoveredIdentifiers() override;
    ValueArray renderablePlugins() override;
    ValueArray parametersForPlugin(const std::string& identifier) override;
    Error beginLiveInstanceForPlugin(const std::string& identifier, const ValueMap* params) override;
    Error syncLiveInstanceForPlugin(const std::string& identifier, const ValueMap* params) override;
    void destroyLiveInstance(const std::string& identifier) override;
    bool hasLiveInstanceForPlugin(const std::string& identifier) override;
    Error setParam(const std::string& name, const Value* values, const std::string& identifier) override;
    Error pressButton(const std::string& name, const std::string& identifier) override;
    void purgeCaches(bool dropWarm) override;
    Error renderPlugin(const std::string& identifier, float* rgba, std::int32_t width, std::int32_t height,
                       const ValueMap* params) override;

    bool isConnected() const;
    // The keys of the cached frame surfaces ("<width>x<height>").
    std::vector<std::string> cachedSurfaceKeys() const;

private:
    void connect(const FilmEngineExtensionIdentity& identity);
    void connectFailed(const std::string& description);
    void connectionLost(const std::string& word);
    void resetConnection();
    std::shared_ptr<PBFilmEngineXPC> remoteProxy(std::function<void(const std::string&)> errorHandler);
    std::shared_ptr<FilmEngineFrameSurface> frameSurface(int width, int height);
    Error renderFrame(const std::string& identifier, float* rgba, int width, int height, const ValueMap* params);

    template <class T, class Send>
    std::pair<bool, T> call(double timeout, T initial, Send send);

    const std::shared_ptr<FilmEngineExtensionPlatform> platform_;
    const Timeouts timeouts_;

    mutable std::mutex lock_;  // guards the three fields below, never held while waiting
    std::shared_ptr<FilmEngineXPCConnection> connection_;
    std::shared_ptr<FilmEngineExtensionProcess> extensionProcess_;
    std::map<std::string, std::shared_ptr<FilmEngineFrameSurface>> surfaceCache_;

    // Renders of one size would share the cached surface: one render at a time.
    std::mutex renderLock_;
};

}  // namespace vt
