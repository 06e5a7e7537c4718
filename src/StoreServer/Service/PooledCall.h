// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "StoreServer/Service/Watchdog.h"

#include <grpcpp/grpcpp.h>
#include <grpcpp/support/server_callback.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace vt::storeserver {

// A unary call whose work runs on the service's pool, holding no thread of gRPC while it
// waits: many calls at once (a flood's among them) cost memory, not a thread each. It is
// answered once: by its work, at its deadline (the work is told to stop and its reply thrown
// away), or when its client gives up, whichever comes first.
class PooledCall final : public grpc::ServerUnaryReactor {
public:
    // What the work and the deadline share with the call; it outlives the call.
    class Answer {
    public:
        // Answers the call unless it was answered already; `beforehand` (filling in the
        // reply) runs only when this answer is the one given, while the reply is still there.
        bool give(grpc::Status status, const std::function<void()>& beforehand = {});
        // Set once the call was answered otherwise: the work stops where it can.
        const std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);

    private:
        friend class PooledCall;
        std::mutex mutex_;
        grpc::ServerUnaryReactor* call_ = nullptr;
    };

    // A call that ends by `within` or by its client's deadline; the handler returns it to gRPC.
    PooledCall(grpc::CallbackServerContext* ctx, Watchdog& watchdog, std::chrono::duration<double> within);
    const std::shared_ptr<Answer>& answer() const { return answer_; }

    void OnCancel() override;
    void OnDone() override;

private:
    Watchdog& watchdog_;
    const std::shared_ptr<Answer> answer_ = std::make_shared<Answer>();
    std::uint64_t deadline_ = 0;
};

}  // namespace vt::storeserver
