// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The server's change stream for this device, kept open on a thread of its own. Only the
// files of this folder include it (it brings in gRPC).

#include "Cloud/Values/CloudError.h"
#include "Cloud/Remote/ServerConnection.h"

#include <StoreProtocol/store_service.grpc.pb.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace vt::cloud::remote {

// Reads change signals and hands each to `changed`. While the link is down it tries again,
// waiting longer after every failure up to a cap, and tells `availability` when the link goes
// and comes back (a change may have been missed meanwhile, so a return is also a change). A
// refused token ends the watch and is told to `signedOut`.
class ChangeWatch {
public:
    static constexpr std::chrono::milliseconds firstRetryDelay{500};
    static constexpr std::chrono::milliseconds longestRetryDelay{30'000};

    struct Handlers {
        std::function<void()> changed;
        std::function<void(bool available)> availability;
        std::function<void(const CloudError&)> signedOut;
    };

    ChangeWatch(std::shared_ptr<grpc::Channel> channel, ServerConnection connection, Handlers handlers);
    // Ends the stream and the thread.
    ~ChangeWatch();

private:
    void run();
    // Waits at most `within` for the link; false when it is not up (or the watch ends).
    bool connect(std::chrono::milliseconds within);
    // Waits for the delay or the end of the watch; false when the watch ends.
    bool pause(std::chrono::milliseconds delay);
    void setAvailable(bool available);

    std::shared_ptr<grpc::Channel> channel_;
    std::unique_ptr<vantrel::store::v1::Store::Stub> stub_;
    ServerConnection connection_;
    Handlers handlers_;
    std::mutex mutex_;
    std::condition_variable stopping_;
    bool stopped_ = false;
    grpc::ClientContext* call_ = nullptr;  // the open stream's, to cancel it
    std::optional<bool> available_;
    std::thread thread_;
};

}  // namespace vt::cloud::remote
