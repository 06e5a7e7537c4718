// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A flood of calls at a fixed rate from one party, sent without waiting for their answers (at
// most a second's worth on their way) over connections of its own: what a device gone wild, or
// someone trying tokens, sends. Used by the tests and by the benchmark that times another
// user's saves beside it.

#include "StoreProtocol/store_service.grpc.pb.h"

#include <grpcpp/grpcpp.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vt::storeserver::test {

class CallFlood {
public:
    using Clock = std::chrono::steady_clock;
    // The token each call carries: the same device's again and again, or a new guess each time.
    using Tokens = std::function<std::string()>;

    CallFlood(const std::string& address, const std::string& authority, Tokens tokens, double callsPerSecond, int connections)
        : tokens_(std::move(tokens)), callsPerSecond_(callsPerSecond) {
        grpc::SslCredentialsOptions ssl;
        ssl.pem_root_certs = authority;
        for (int c = 0; c < connections; ++c) {
            grpc::ChannelArguments arguments;
            arguments.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);  // a connection of its own
            stubs_.push_back(vantrel::store::v1::Store::NewStub(grpc::CreateCustomChannel(address, grpc::SslCredentials(ssl), arguments)));
        }
        started_ = Clock::now();
        for (int t = 0; t < senders; ++t) senders_.emplace_back([this, t] { send(t); });
        receiver_ = std::thread([this] { receive(); });
    }
    ~CallFlood() { stop(); }

    // Stops sending, and gives up the calls still on their way.
    void stop() {
        if (stop_.exchange(true)) return;
        for (auto& sender : senders_) sender.join();
        stopped_ = Clock::now();
        {
            std::lock_guard lock(mutex_);
            for (Call* call : onTheirWay_) call->ctx.TryCancel();
        }
        queue_.Shutdown();
        receiver_.join();
    }

    long made() const { return made_; }  // calls sent and those held back in the sender
    long answered() const { return answered_; }  // given-up calls included
    long admitted() const { return admitted_; }
    long refused() const { return refused_; }      // RESOURCE_EXHAUSTED
    long notSignedIn() const { return notSignedIn_; }  // UNAUTHENTICATED
    double seconds() const {
        return std::chrono::duration<double>((stop_ ? stopped_ : Clock::now()) - started_).count();
    }
    // From the start until the last admitted call was answered: the server cannot have let
    // calls through for longer (a call sent before stop() may be admitted after it).
    double secondsAdmitting() const {
        std::lock_guard lock(mutex_);
        return std::chrono::duration<double>(lastAdmitted_ - started_).count();
    }
    // The retry time the server gave with its last refusal ("" when it gave none).
    std::string retryAfter() const {
        std::lock_guard lock(mutex_);
        return retryAfter_;
    }

private:
    // Threads that send, each its share of the rate (one cannot make 10,000 calls a second).
    static constexpr int senders = 4;

    struct Call {
        grpc::ClientContext ctx;
        vantrel::store::v1::AllZonesReply reply;
        grpc::Status status;
        std::unique_ptr<grpc::ClientAsyncResponseReader<vantrel::store::v1::AllZonesReply>> reader;
    };

    void send(int sender) {
        const auto interval = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(senders / callsPerSecond_));
        // A second's worth of the rate: more would only grow the flood's own client queue.
        const long mostOnTheirWay = static_cast<long>(callsPerSecond_);
        auto next = started_;
        vantrel::store::v1::ScopeRequest request;
        request.set_scope(vantrel::store::v1::SCOPE_PRIVATE);
        for (long i = 0; !stop_; ++i) {
            ++made_;
            if (sent_ - answered_ < mostOnTheirWay) {
                auto* call = new Call;
                call->ctx.AddMetadata("authorization", "Bearer " + tokens_());
                call->ctx.AddMetadata("vantrel-environment", "development");
                call->ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(30));
                auto& stub = stubs_[static_cast<std::size_t>(i * senders + sender) % stubs_.size()];
                // Held until the call is on its way, so the receiver (which takes it too) sees
                // the call whole however soon it is answered.
                std::lock_guard lock(mutex_);
                onTheirWay_.insert(call);
                call->reader = stub->AsyncFetchAllZones(&call->ctx, request, &queue_);
                call->reader->Finish(&call->reply, &call->status, call);
                ++sent_;
            }
            next += interval;
            std::this_thread::sleep_until(next);
        }
    }

    void receive() {
        void* tag = nullptr;
        bool ok = false;
        while (queue_.Next(&tag, &ok)) {
            std::unique_ptr<Call> call(static_cast<Call*>(tag));
            {
                std::lock_guard lock(mutex_);
                onTheirWay_.erase(call.get());
            }
            switch (call->status.error_code()) {
            case grpc::StatusCode::OK: {
                ++admitted_;
                std::lock_guard lock(mutex_);
                lastAdmitted_ = Clock::now();
                break;
            }
            case grpc::StatusCode::UNAUTHENTICATED: ++notSignedIn_; break;
            case grpc::StatusCode::RESOURCE_EXHAUSTED: {
                ++refused_;
                const auto& trailers = call->ctx.GetServerTrailingMetadata();
                if (auto it = trailers.find("vantrel-retry-after"); it != trailers.end()) {
                    std::lock_guard lock(mutex_);
                    retryAfter_.assign(it->second.data(), it->second.size());
                }
                break;
            }
            default: break;
            }
            ++answered_;
        }
    }

    const Tokens tokens_;
    const double callsPerSecond_;
    std::vector<std::unique_ptr<vantrel::store::v1::Store::Stub>> stubs_;
    grpc::CompletionQueue queue_;
    std::atomic<bool> stop_{false};
    std::atomic<long> made_{0};
    std::atomic<long> sent_{0};
    std::atomic<long> answered_{0};
    std::atomic<long> admitted_{0};
    std::atomic<long> refused_{0};
    std::atomic<long> notSignedIn_{0};
    mutable std::mutex mutex_;
    std::set<Call*> onTheirWay_;
    std::string retryAfter_;
    Clock::time_point started_;
    Clock::time_point stopped_;
    Clock::time_point lastAdmitted_;
    std::vector<std::thread> senders_;
    std::thread receiver_;
};

}  // namespace vt::storeserver::test
