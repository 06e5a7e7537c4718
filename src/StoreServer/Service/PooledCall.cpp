// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoreServer/Service/PooledCall.h"

#include <algorithm>
#include <utility>

namespace vt::storeserver {

bool PooledCall::Answer::give(grpc::Status status, const std::function<void()>& beforehand) {
    std::lock_guard lock(mutex_);
    if (!call_) return false;
    if (beforehand) beforehand();
    // gRPC may end the call (and its reply) as soon as it is finished.
    std::exchange(call_, nullptr)->Finish(std::move(status));
    return true;
}

PooledCall::PooledCall(grpc::CallbackServerContext* ctx, Watchdog& watchdog, std::chrono::duration<double> within)
    : watchdog_(watchdog) {
    answer_->call_ = this;
    // The client's own deadline counts too: gRPC ends the call there, but the work must learn of it.
    const auto clientLeft = ctx->deadline() - std::chrono::system_clock::now();
    const auto left = std::min(std::chrono::duration_cast<Watchdog::Clock::duration>(within),
                               std::chrono::duration_cast<Watchdog::Clock::duration>(clientLeft));
    deadline_ = watchdog.arm(Watchdog::Clock::now() + left, [answer = answer_] {
        answer->stop->store(true);
        answer->give(grpc::Status(grpc::StatusCode::DEADLINE_EXCEEDED, "the call ran past its deadline"));
    });
}

void PooledCall::OnCancel() {
    answer_->stop->store(true);
    answer_->give(grpc::Status(grpc::StatusCode::CANCELLED, "cancelled"));
}

void PooledCall::OnDone() {
    watchdog_.disarm(deadline_);
    delete this;
}

}  // namespace vt::storeserver
