// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cloud/Remote/ChangeWatch.h"

#include "Cloud/Remote/RemoteCall.h"

#include <algorithm>

namespace vt::cloud::remote {

namespace pb = vantrel::store::v1;

ChangeWatch::ChangeWatch(std::shared_ptr<grpc::Channel> channel, ServerConnection connection, Handlers handlers)
    : channel_(std::move(channel)), stub_(pb::Store::NewStub(channel_)), connection_(std::move(connection)),
      handlers_(std::move(handlers)) {
    thread_ = std::thread([this] { run(); });
}

ChangeWatch::~ChangeWatch() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        if (call_) call_->TryCancel();
    }
    stopping_.notify_all();
    thread_.join();
}

bool ChangeWatch::pause(std::chrono::milliseconds delay) {
    std::unique_lock lock(mutex_);
    return !stopping_.wait_for(lock, delay, [this] { return stopped_; });
}

void ChangeWatch::setAvailable(bool available) {
    {
        std::lock_guard lock(mutex_);
        if (available_ == available) return;
        available_ = available;
    }
    if (handlers_.availability) handlers_.availability(available);
}

bool ChangeWatch::connect(std::chrono::milliseconds within) {
    // In short steps, so that the end of the watch never waits for a server that is down.
    const auto until = std::chrono::system_clock::now() + within;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (stopped_) return false;
        }
        const auto now = std::chrono::system_clock::now();
        if (channel_->WaitForConnected(std::min(until, now + std::chrono::milliseconds(200)))) return true;
        if (std::chrono::system_clock::now() >= until) return false;
    }
}

void ChangeWatch::run() {
    std::chrono::milliseconds delay = firstRetryDelay;
    bool wasAway = false;
    for (;;) {
        // Connected first, so that a server that is down is told as such and tried again here,
        // not at every call.
        if (!connect(delay)) {
            {
                std::lock_guard lock(mutex_);
                if (stopped_) return;
            }
            setAvailable(false);
            wasAway = true;
            delay = std::min(delay * 2, longestRetryDelay);
            continue;
        }
        grpc::ClientContext context;
        // A stream has no deadline of its own: it stays open while both sides live.
        prepare(context, connection_, std::chrono::hours(24 * 365));
        {
            std::lock_guard lock(mutex_);
            if (stopped_) return;
            call_ = &context;
        }
        auto stream = stub_->WatchChanges(&context, pb::WatchRequest{});
        setAvailable(true);
        if (std::exchange(wasAway, false) && handlers_.changed) handlers_.changed();
        pb::ChangeSignal signal;
        while (stream->Read(&signal)) {
            delay = firstRetryDelay;
            if (handlers_.changed) handlers_.changed();
        }
        grpc::Status status = stream->Finish();
        {
            std::lock_guard lock(mutex_);
            call_ = nullptr;
            if (stopped_) return;
        }
        if (status.error_code() == grpc::StatusCode::UNAUTHENTICATED) {
            if (handlers_.signedOut) handlers_.signedOut(errorOf(status, context, connection_.address));
            return;
        }
        // Closed with "resync" (this side fell behind) or by the server: whatever was missed
        // is fetched, and the stream opened again. A broken link is waited out above.
        if (status.ok() || status.error_code() == grpc::StatusCode::RESOURCE_EXHAUSTED) {
            if (handlers_.changed) handlers_.changed();
        } else if (isPassing(status)) {
            setAvailable(false);
            wasAway = true;
        }
        if (!pause(delay)) return;
        delay = std::min(delay * 2, longestRetryDelay);
    }
}

}  // namespace vt::cloud::remote
