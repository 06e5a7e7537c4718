// SPDX-License-Identifier: GPL-3.0-or-later
#include "OFX/Extension/VTFilmEngineClient.h"

#include "OFX/Bridge/PBFilmEngineBridge.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/NoDestructor.h"
#include "Platform/Foundation/NumberText.h"
#include "Utils/Logging/Log.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>

namespace vt {
namespace {

// Finds a film engine extension, connects to it and offers its operations as blocking calls.
// discoverAndConnect follows the installed set; connect stores the connection under lock_ and
// makes this client the bridge's backend, and a failure or loss undoes both. An operation fetches
// the remote proxy, sends its message and waits in a PendingCall for a reply, an error or the
// time-out. Rendering has its own path, which copies the frame into a shared surface and back, one
// render at a time under renderLock_.
const std::string prefix = "[FilmEngine] ";

// One blocking call: the reply and the connection's error handler signal it; a reply that
// comes after the caller gave up writes into a box nobody reads any more.
template <class T>
struct PendingCall {
    std::mutex mutex;
    std::condition_variable signalled;
    // Counts replies and failures alike. wait tests it before sleeping, so an answer that comes
    // before the wait begins is not missed.
    int count = 0;
    // Set by reply alone. It separates a failed message from an answer whose value is empty, which
    // for an Error means success.
    bool replied = false;
    T result;

    void reply(T value) {
        std::lock_guard hold(mutex);
        result = std::move(value);
        replied = true;
        ++count;
        signalled.notify_all();
    }
    void fail() {
        std::lock_guard hold(mutex);
        ++count;
        signalled.notify_all();
    }
    // False on time-out.
    bool wait(double seconds) {
        std::unique_lock hold(mutex);
        return signalled.wait_for(hold, std::chrono::duration<double>(seconds), [this] { return count > 0; });
    }
};

void logTimeout(double seconds) {
    VT_LOG(prefix + "call timed out after " + platform::fixedDecimalText(seconds, 1) + "s");
}

// Keeps null (no parameters given) apart from an empty map, and gives the message its own copy.
std::optional<ValueMap> copied(const ValueMap* params) {
    return params ? std::optional<ValueMap>(*params) : std::nullopt;
}

class NoExtensions final : public FilmEngineExtensionPlatform {
    class Empty final : public FilmEngineIdentitySequence {
    public:
        std::optional<std::vector<FilmEngineExtensionIdentity>> next() override {
            // The single empty set takes discoverAndConnect through its nothing-installed branch
            // once; the next call ends its loop.
            if (delivered_) return std::nullopt;
            delivered_ = true;
            return std::vector<FilmEngineExtensionIdentity>{};
        }

    private:
        bool delivered_ = false;
    };

public:
    Result<std::unique_ptr<FilmEngineIdentitySequence>, std::string> identities(const std::string&) override {
        return std::unique_ptr<FilmEngineIdentitySequence>(std::make_unique<Empty>());
    }
    Result<std::shared_ptr<FilmEngineExtensionProcess>, std::string> startProcess(const FilmEngineExtensionIdentity&,
                                                                                 std::function<void()>) override {
        return std::string("no film engine extension can run on this system");
    }
};

}  // namespace

std::shared_ptr<FilmEngineExtensionPlatform> FilmEngineExtensionPlatform::none() {
    return std::make_shared<NoExtensions>();
}

// Created on the first call, which the language makes thread-safe for a local static. It is built
// on the platform without extensions, so its discovery finds none.
std::shared_ptr<VTFilmEngineClient> VTFilmEngineClient::shared() {
    static platform::detail::NoDestructor<std::shared_ptr<VTFilmEngineClient>> instance(
        std::make_shared<VTFilmEngineClient>(FilmEngineExtensionPlatform::none()));
    return *instance;
}

void VTFilmEngineClient::install() {
    if (!PBFilmEngineBridge::extensionEngineBuild()) return;
    // Discovery blocks while it waits for the next identity set, so it runs on a background queue
    // and not on the caller's thread.
    platform::DispatchQueue::global(platform::QoS::utility)->async([] { shared()->discoverAndConnect(); });
}

VTFilmEngineClient::VTFilmEngineClient(std::shared_ptr<FilmEngineExtensionPlatform> platform)
    : VTFilmEngineClient(std::move(platform), Timeouts()) {}

VTFilmEngineClient::VTFilmEngineClient(std::shared_ptr<FilmEngineExtensionPlatform> platform, Timeouts timeouts)
    : platform_(std::move(platform)), timeouts_(timeouts) {}

// Occupies its thread until the sequence ends. Each non-empty set connects afresh to its first
// entry, even when that entry is the same as before; an empty set removes the backend and drops
// the connection.
void VTFilmEngineClient::discoverAndConnect() {
    auto sequence = platform_->identities(extensionPointIdentifier);
    if (!sequence) {
        VT_LOG(prefix + "discovery failed: " + sequence.error());
        return;
    }
    while (auto identities = (*sequence)->next()) {
        if (!identities->empty()) {
            if (identities->size() > 1) {
                VT_LOG(prefix + std::to_string(identities->size()) + " film engines installed, using the first");
            }
            connect(identities->front());
            continue;
        }
        VT_LOG(prefix + "no film engine extension installed");
        const auto clear = [] { PBFilmEngineBridge::setBackend(nullptr); };
        // A sync onto the main queue from the main thread would wait for itself, hence the direct
        // call. Either way the bridge has let go of this client before the connection is dropped
        // below.
        if (platform::MainQueue::isMainThread()) clear();
        else platform::DispatchQueue::main()->sync(clear);
        // Declared before the guard and so destroyed after it: the connection and process are
        // released once lock_ is free again.
        std::shared_ptr<FilmEngineXPCConnection> dropped;
        std::shared_ptr<FilmEngineExtensionProcess> stopped;
        std::lock_guard hold(lock_);
        if (connection_) {
            // Without its handlers, the connection cannot report its own removal to
            // connectionLost.
            connection_->setInvalidationHandler(nullptr);
            connection_->setInterruptionHandler(nullptr);
        }
        // Dropped without invalidating: the extension is gone already.
        dropped = std::move(connection_);
        stopped = std::move(extensionProcess_);
        surfaceCache_.clear();
    }
}

// Starts the process, opens and configures a connection, then publishes both. Failing at either of
// the first two steps goes to connectFailed.
void VTFilmEngineClient::connect(const FilmEngineExtensionIdentity& identity) {
    auto process = platform_->startProcess(identity, [] {});
    if (!process) return connectFailed(process.error());
    auto connection = (*process)->makeXPCConnection();
    if (!connection) return connectFailed(connection.error());
    const std::shared_ptr<FilmEngineXPCConnection> link = *connection;
    link->setRemoteObjectInterface(pbFilmEngineXPCInterface());
    // The handlers hold the client weakly, since the client owns the connection and the connection
    // owns the handlers; a strong pointer would close a cycle and keep all of them alive.
    const std::weak_ptr<VTFilmEngineClient> weak = weak_from_this();
    link->setInvalidationHandler([weak] {
        if (auto client = weak.lock()) client->connectionLost("invalidated");
    });
    link->setInterruptionHandler([weak] {
        if (auto client = weak.lock()) client->connectionLost("interrupted");
    });
    // Comes after the interface and handlers are set, so both are in place once the connection is
    // running.
    link->resume();
    std::shared_ptr<FilmEngineXPCConnection> previous;
    {
        std::lock_guard hold(lock_);
        previous = std::exchange(connection_, link);
        extensionProcess_ = *process;
    }
    // Follows the store of connection_, so a caller who gets this client from the bridge finds it
    // connected. shared_from_this requires that the client is owned by a shared_ptr and throws
    // otherwise.
    PBFilmEngineBridge::setBackend(shared_from_this());
    VT_LOG(prefix + "connected: " + identity.bundleIdentifier);
}

// Also drops a connection made for an earlier identity set, so after a failed attempt the client
// is disconnected and is not left on the old engine.
void VTFilmEngineClient::connectFailed(const std::string& description) {
    VT_LOG(prefix + "connect failed: " + description);
    PBFilmEngineBridge::setBackend(nullptr);
    resetConnection();
}

// Interruption and invalidation are treated alike: both drop the connection. No retry happens
// here; discoverAndConnect connects again when it receives another non-empty set.
void VTFilmEngineClient::connectionLost(const std::string& word) {
    VT_LOG(prefix + "connection " + word);
    resetConnection();
    PBFilmEngineBridge::setBackend(nullptr);
}

// Moves the shared state into locals that are declared before the guard, so connection, process
// and surfaces are released after lock_ is. A repeated call finds null pointers and an empty cache
// and changes nothing.
void VTFilmEngineClient::resetConnection() {
    std::shared_ptr<FilmEngineXPCConnection> dropped;
    std::shared_ptr<FilmEngineExtensionProcess> stopped;
    std::map<std::string, std::shared_ptr<FilmEngineFrameSurface>> surfaces;
    std::lock_guard hold(lock_);
    if (connection_) {
        connection_->setInvalidationHandler(nullptr);
        connection_->setInterruptionHandler(nullptr);
    }
    dropped = std::move(connection_);
    stopped = std::move(extensionProcess_);
    surfaces.swap(surfaceCache_);
}

// Copies the pointer under lock_ and uses it without, which keeps the connection alive for this
// call even if a reset drops it meanwhile. Returns null when not connected, and errorHandler is
// then discarded uncalled.
std::shared_ptr<PBFilmEngineXPC> VTFilmEngineClient::remoteProxy(std::function<void(const std::string&)> errorHandler) {
    std::shared_ptr<FilmEngineXPCConnection> connection;
    {
        std::lock_guard hold(lock_);
        connection = connection_;
    }
    if (!connection) return nullptr;
    return connection->remoteObjectProxy(std::move(errorHandler));
}

bool VTFilmEngineClient::isConnected() const {
    std::lock_guard hold(lock_);
    return connection_ != nullptr;
}

std::vector<std::string> VTFilmEngineClient::cachedSurfaceKeys() const {
    std::lock_guard hold(lock_);
    std::vector<std::string> keys;
    for (const auto& [key, surface] : surfaceCache_) keys.push_back(key);
    return keys;
}

// Runs one remote operation as a blocking call: send starts the message and passes on the reply
// closure it is given. The pair says whether a reply came and holds its value; without a proxy, on
// an error or on a time-out it is false with the initial value.
template <class T, class Send>
std::pair<bool, T> VTFilmEngineClient::call(double timeout, T initial, Send send) {
    // Owned jointly with both closures, so the box still exists if one of them runs after this
    // method has returned.
    auto pending = std::make_shared<PendingCall<T>>();
    pending->result = std::move(initial);
    auto proxy = remoteProxy([pending](const std::string& error) {
        VT_LOG(prefix + "call failed: " + error);
        pending->fail();
    });
    if (proxy) {
        send(*proxy, [pending](T value) { pending->reply(std::move(value)); });
        if (!pending->wait(timeout)) logTimeout(timeout);
    }
    // Needed even after the wait, because after a time-out a late reply may be writing the result
    // right now. One that arrives before this lock still counts as an answer.
    std::lock_guard hold(pending->mutex);
    return {pending->replied, pending->result};
}

std::string VTFilmEngineClient::scanAndDescribe() {
    auto [replied, report] = call(timeouts_.call, std::string(), [](PBFilmEngineXPC& engine, auto reply) {
        engine.scanAndDescribe(std::move(reply));
    });
    // An empty report is a valid answer, so the flag decides and not the text.
    return replied ? report : std::string(notReachable);
}

ValueArray VTFilmEngineClient::renderablePlugins() {
    // The replied flag is ignored, so an engine that cannot be reached and one without plugins
    // both give an empty list.
    ValueArray plugins = call(timeouts_.call, ValueArray{}, [](PBFilmEngineXPC& engine, auto reply) {
                             engine.renderablePlugins(std::move(reply));
                         }).second;
    // Entries outside the protocol (anything but text → text maps) are dropped.
    std::erase_if(plugins, [](const Value& plugin) {
        const ValueMap* fields = plugin.asMap();
        // One field that is not text drops the whole entry: a map with a text identifier and a
        // numeric version is removed, not trimmed.
        return !fields || std::any_of(fields->begin(), fields->end(), [](const auto& f) { return !f.second.isString(); });
    });
    return plugins;
}

// Makes a full renderablePlugins call each time, with the same possible wait. Entries without an
// identifier field are skipped, so the result can be shorter than that list.
std::vector<std::string> VTFilmEngineClient::discoveredIdentifiers() {
    std::vector<std::string> identifiers;
    for (const Value& plugin : renderablePlugins()) {
        const Value* identifier = plugin.find("identifier");
        if (identifier && identifier->isString()) identifiers.push_back(*identifier->asString());
    }
    return identifiers;
}

ValueArray VTFilmEngineClient::parametersForPlugin(const std::string& identifier) {
    ValueArray params = call(timeouts_.call, ValueArray{}, [&](PBFilmEngineXPC& engine, auto reply) {
                            engine.parametersForPlugin(identifier, std::move(reply));
                        }).second;
    // Looser than the filter for plugins: an entry has to be a map, but its fields may hold any
    // kind of value.
    std::erase_if(params, [](const Value& description) { return !description.isMap(); });
    return params;
}

PBFilmEngineBackend::Error VTFilmEngineClient::beginLiveInstanceForPlugin(const std::string& identifier,
                                                                          const ValueMap* params) {
    auto [replied, error] = call(timeouts_.call, Error{}, [&](PBFilmEngineXPC& engine, auto reply) {
        engine.beginLiveInstanceForPlugin(identifier, copied(params), std::move(reply));
    });
    // An unanswered call leaves the error empty, which would read as success; the flag turns that
    // case into notReachable.
    return replied ? error : Error(notReachable);
}

PBFilmEngineBackend::Error VTFilmEngineClient::syncLiveInstanceForPlugin(const std::string& identifier,
                                                                         const ValueMap* params) {
    auto [replied, error] = call(timeouts_.call, Error{}, [&](PBFilmEngineXPC& engine, auto reply) {
        engine.syncLiveInstanceForPlugin(identifier, copied(params), std::move(reply));
    });
    return replied ? error : Error(notReachable);
}

// Waits for the acknowledgement but reports no outcome: errors and time-outs are only logged, and
// without a connection nothing is sent.
void VTFilmEngineClient::destroyLiveInstance(const std::string& identifier) {
    call(timeouts_.call, false, [&](PBFilmEngineXPC& engine, auto reply) {
        // This reply carries no value, so the wrapper supplies true to complete the PendingCall.
        engine.destroyLiveInstance(identifier, [reply] { reply(true); });
    });
}

// False means either that there is no live instance or that no answer came; the caller cannot tell
// the two apart.
bool VTFilmEngineClient::hasLiveInstanceForPlugin(const std::string& identifier) {
    return call(timeouts_.call, false, [&](PBFilmEngineXPC& engine, auto reply) {
               engine.hasLiveInstanceForPlugin(identifier, std::move(reply));
           }).second;
}

// A single value has to come wrapped in an array. A bare number such as 0.5 is not wrapped here
// but sent as an empty array.
PBFilmEngineBackend::Error VTFilmEngineClient::setParam(const std::string& name, const Value* values,
                                                        const std::string& identifier) {
    // No array means the default, as an empty array does.
    const ValueArray list = values && values->isArray() ? *values->asArray() : ValueArray{};
    auto [replied, error] = call(timeouts_.call, Error{}, [&](PBFilmEngineXPC& engine, auto reply) {
        engine.setParam(name, list, identifier, std::move(reply));
    });
    return replied ? error : Error(notReachable);
}

PBFilmEngineBackend::Error VTFilmEngineClient::pressButton(const std::string& name, const std::string& identifier) {
    // Waits under the longCall limit, as a render does.
    auto [replied, error] = call(timeouts_.longCall, Error{}, [&](PBFilmEngineXPC& engine, auto reply) {
        engine.pressButton(name, identifier, std::move(reply));
    });
    return replied ? error : Error(notReachable);
}

// Reaches the caches of the remote engine only; the frame surface cached in this client stays.
void VTFilmEngineClient::purgeCaches(bool dropWarm) {
    call(timeouts_.call, false, [&](PBFilmEngineXPC& engine, auto reply) {
        engine.purgeCaches(dropWarm, [reply] { reply(true); });
    });
}

PBFilmEngineBackend::Error VTFilmEngineClient::renderPlugin(const std::string& identifier, float* rgba,
                                                            std::int32_t width, std::int32_t height,
                                                            const ValueMap* params) {
    // Held from the copy into the surface to the copy back, because renders of one size share the
    // cached surface and would overwrite each other's pixels. Other operations do not take this
    // lock and can run during a render.
    std::lock_guard one(renderLock_);
    return renderFrame(identifier, rgba, width, height, params);
}

// Returns the cached surface of this size or makes a new one. lock_ is not held while allocating;
// renderLock_, taken by renderPlugin, keeps two renders from doing so together.
std::shared_ptr<FilmEngineFrameSurface> VTFilmEngineClient::frameSurface(int width, int height) {
    const std::string key = std::to_string(width) + "x" + std::to_string(height);
    {
        std::lock_guard hold(lock_);
        if (auto found = surfaceCache_.find(key); found != surfaceCache_.end()) return found->second;
    }
    FilmEngineFrameSurface::Properties properties;
    properties.width = width;
    properties.height = height;
    auto surface = platform_->makeFrameSurface(properties);
    if (!surface) return nullptr;
    // After the swap this map holds the former cache and frees it on return, outside lock_. A
    // 960x540 render after a 1920x1080 one leaves only the key 960x540.
    std::map<std::string, std::shared_ptr<FilmEngineFrameSurface>> previous{{key, surface}};
    {
        std::lock_guard hold(lock_);
        surfaceCache_.swap(previous);  // the surface of another size goes
    }
    return surface;
}

// Copies the frame in, has the engine render, and copies the result out. rgba must point to width
// × height × 16 bytes with no gaps between rows.
PBFilmEngineBackend::Error VTFilmEngineClient::renderFrame(const std::string& identifier, float* rgba, int width,
                                                           int height, const ValueMap* params) {
    // Checked before the casts to size_t, where a negative size would become a huge one.
    if (width < 1 || height < 1) return Error("invalid arguments");
    auto surface = frameSurface(width, height);
    if (!surface) {
        return Error("film engine: could not allocate a " + std::to_string(width) + "×" + std::to_string(height) +
                     " frame");
    }
    const std::size_t rowBytes = std::size_t(width) * 16;
    auto* frame = reinterpret_cast<std::uint8_t*>(rgba);

    surface->lock(false);
    // The in-memory surface has rows that are long enough, but a platform may supply its own kind,
    // and shorter rows would make the copies run into the next one.
    if (surface->bytesPerRow() < rowBytes) {
        surface->unlock(false);
        return Error("film engine: frame buffer is not mappable");
    }
    // Goes row by row because the strides differ: 101 pixels take 1616 bytes in rgba but 1664 in
    // the in-memory surface, which pads to 64.
    for (int row = 0; row < height; ++row) {
        std::memcpy(surface->baseAddress() + std::size_t(row) * surface->bytesPerRow(),
                    frame + std::size_t(row) * rowBytes, rowBytes);
    }
    // Released before the message goes out, since the engine needs the lock to get at the pixels.
    surface->unlock(false);

    auto pending = std::make_shared<PendingCall<Error>>();
    auto proxy = remoteProxy([pending](const std::string& error) {
        VT_LOG(prefix + "call failed: " + error);
        pending->fail();
    });
    if (!proxy) return Error(notReachable);
    // The message carries the surface and a copy of params but not rgba, so a reply after a
    // time-out does not touch the caller's buffer.
    proxy->renderPlugin(identifier, surface, copied(params), [pending](Error error) { pending->reply(std::move(error)); });
    if (!pending->wait(timeouts_.longCall)) {
        logTimeout(timeouts_.longCall);
        return Error(notReachable);
    }
    Error answer;
    {
        std::lock_guard hold(pending->mutex);
        // The wait also ends when the error handler runs; the result is still empty then and must
        // not pass for a rendered frame.
        if (!pending->replied) return Error(notReachable);
        answer = pending->result;
    }
    // The caller's buffer keeps the input frame unless the engine rendered.
    if (answer) return answer;

    // Locked anew, this time for reading, and the row length is checked again before any byte of
    // rgba is overwritten.
    surface->lock(true);
    if (surface->bytesPerRow() < rowBytes) {
        surface->unlock(true);
        return Error("film engine: rendered frame is not mappable");
    }
    // Reverses the first copy with the same two strides; the padding at the end of surface rows is
    // left out.
    for (int row = 0; row < height; ++row) {
        std::memcpy(frame + std::size_t(row) * rowBytes,
                    surface->baseAddress() + std::size_t(row) * surface->bytesPerRow(), rowBytes);
    }
    surface->unlock(true);
    return std::nullopt;
}

}  // namespace vt
