// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Backend/CloudBackend.h"
#include "Cloud/Values/Environment.h"
#include "StoreProtocol/store_service.grpc.pb.h"
#include "StoreServer/Accounts/AccountRegistry.h"
#include "StoreServer/Config/ServerConfiguration.h"
#include "StoreServer/Service/Refused.h"
#include "StoreServer/Service/UserBounds.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

namespace vt::storeserver {

// The change streams of signed-in devices: the storage's change handler of each (user,
// environment) feeds every stream of that user there. A stream holds one signal at most while
// its device is behind (signals coalesce); a device that takes none for a while has its stream
// closed with "resync". Every second each stream's device is checked again, so a revoked one
// loses its stream at once.
class ChangeStreams {
public:
    using BackendOpener =
        std::function<cloud::CloudResult<std::shared_ptr<cloud::CloudBackend>>(const std::string& user, cloud::Environment)>;
    // Runs a job on a thread that may wait (opening a user's storage may).
    using Offload = std::function<void(std::function<void()>)>;

    ChangeStreams(std::shared_ptr<AccountRegistry> registry, const ServerLimits& limits, BackendOpener opener, Offload offload);
    ~ChangeStreams();

    // A signed-in device's stream, and what it holds of its user's bounds while it is open.
    struct Admitted {
        std::string user;
        cloud::Environment environment = cloud::Environment::development;
        BoundHold hold;
    };
    // Signs the stream's device in; it may wait (for the registry), so it runs offloaded.
    using SignIn = std::function<std::variant<Admitted, Refused>()>;

    // A stream that ends at once with `status`.
    static grpc::ServerWriteReactor<vantrel::store::v1::ChangeSignal>* refused(grpc::Status status);
    // The stream of the device with that token. It is in place (its device gets the initial
    // metadata) once `signIn` admitted it and the user's storage is open and feeds it; it ends
    // with why when `signIn` refuses it, with UNAVAILABLE when the storage cannot be opened.
    grpc::ServerWriteReactor<vantrel::store::v1::ChangeSignal>* open(grpc::CallbackServerContext* ctx, std::string tokenHash,
                                                                     SignIn signIn);
    void closeAll();
    // Streams open and not told to close.
    int openCount() const;

    class Stream;
    struct Handle;
    struct Hub;

private:
    void tick();

    std::shared_ptr<AccountRegistry> registry_;
    const ServerLimits limits_;
    BackendOpener opener_;
    Offload offload_;

    mutable std::mutex mutex_;
    std::map<std::pair<std::string, cloud::Environment>, std::shared_ptr<Hub>> hubs_;
    std::vector<std::shared_ptr<Handle>> handles_;

    std::mutex tickMutex_;
    std::condition_variable tickWake_;
    bool stopping_ = false;
    std::thread ticker_;
};

}  // namespace vt::storeserver
