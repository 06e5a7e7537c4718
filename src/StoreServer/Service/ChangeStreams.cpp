// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoreServer/Service/ChangeStreams.h"

#include <algorithm>

namespace vt::storeserver {

namespace pb = vantrel::store::v1;
using Clock = std::chrono::steady_clock;

namespace {

// After a stream was told to close, how long its device has to take the news before the
// stream is cut.
constexpr auto closeGrace = std::chrono::seconds(5);

class RefusedStream final : public grpc::ServerWriteReactor<pb::ChangeSignal> {
public:
    explicit RefusedStream(grpc::Status status) { Finish(std::move(status)); }
    void OnDone() override { delete this; }
};

}  // namespace

// One device's stream. gRPC owns it until OnDone; the hub and the ticker reach it through its
// handle, which forgets it there.
class ChangeStreams::Stream final : public grpc::ServerWriteReactor<pb::ChangeSignal> {
public:
    Stream(grpc::CallbackServerContext* ctx, std::string tokenHash, std::shared_ptr<Handle> handle)
        : ctx_(ctx), tokenHash_(std::move(tokenHash)), handle_(std::move(handle)) {}

    // The device learns that its stream is in place before any change it might miss.
    void start(BoundHold hold) {
        std::lock_guard lock(mutex_);
        if (finished_ || started_) return;
        started_ = true;
        hold_ = std::move(hold);
        StartSendInitialMetadata();
        if (pending_) startWrite();
    }

    void signal() {
        std::lock_guard lock(mutex_);
        if (finished_) return;
        if (writing_ || !started_) {
            pending_ = true;
            return;
        }
        startWrite();
    }

    void close(grpc::Status status) { close(Refused(std::move(status))); }
    void close(const Refused& why) {
        std::lock_guard lock(mutex_);
        if (finished_) return;
        finished_ = true;
        finishedAt_ = Clock::now();
        why.addTo(ctx_);
        Finish(why.status);
    }

    // Once a second: is the device still signed in, and does it still take its signals? (One
    // whose sign-in is still under way is not asked about yet: its sign-in asks.)
    void tick(AccountRegistry& registry, double stallSeconds) {
        if (started()) {
            auto device = registry.deviceByTokenHash(tokenHash_);
            bool signedOut = !device ? device.error().failure != RegistryFailure::storage : device->revoked;
            if (signedOut) close(grpc::Status(grpc::StatusCode::UNAUTHENTICATED, "device revoked"));
        }
        bool cut = false;
        {
            std::lock_guard lock(mutex_);
            const auto now = Clock::now();
            if (finished_) {
                cut = now - finishedAt_ > closeGrace;
            } else if (writing_ && pending_ && now - writeStarted_ > std::chrono::duration<double>(stallSeconds)) {
                finished_ = true;
                finishedAt_ = now;
                // The signal already on its way blocks a last message: the status says it instead.
                Finish(grpc::Status(grpc::StatusCode::ABORTED, "resync"));
            }
        }
        // A device that takes nothing, not even the end of its stream, is cut off. Cancelling may
        // call OnCancel on this thread, which takes the stream's lock.
        if (cut) ctx_->TryCancel();
    }

    void OnWriteDone(bool ok) override {
        std::lock_guard lock(mutex_);
        writing_ = false;
        if (finished_) return;
        if (!ok) {
            finished_ = true;
            finishedAt_ = Clock::now();
            Finish(grpc::Status(grpc::StatusCode::UNAVAILABLE, "the stream broke"));
            return;
        }
        if (pending_) startWrite();
    }

    void OnCancel() override { close(grpc::Status::CANCELLED); }

    bool closed() {
        std::lock_guard lock(mutex_);
        return finished_;
    }
    bool started() {
        std::lock_guard lock(mutex_);
        return started_;
    }
    void OnDone() override;

private:
    void startWrite() {
        pending_ = false;
        writing_ = true;
        writeStarted_ = Clock::now();
        StartWrite(&signal_);
    }

    grpc::CallbackServerContext* ctx_;
    const std::string tokenHash_;
    BoundHold hold_;
    std::shared_ptr<Handle> handle_;
    std::mutex mutex_;
    bool started_ = false;
    bool writing_ = false;
    bool pending_ = false;
    bool finished_ = false;
    Clock::time_point writeStarted_;
    Clock::time_point finishedAt_;
    pb::ChangeSignal signal_;
};

struct ChangeStreams::Handle {
    std::mutex mutex;
    Stream* stream = nullptr;

    template <class F>
    void with(F f) {
        std::lock_guard lock(mutex);
        if (stream) f(*stream);
    }
    bool open() {
        std::lock_guard lock(mutex);
        return stream != nullptr;
    }
    // Open, and not yet told to close.
    bool serving() {
        std::lock_guard lock(mutex);
        return stream != nullptr && !stream->closed();
    }
};

void ChangeStreams::Stream::OnDone() {
    {
        std::lock_guard lock(handle_->mutex);
        handle_->stream = nullptr;
    }
    delete this;
}

// The streams of one user in one environment, fed by that storage's change handler.
struct ChangeStreams::Hub {
    std::mutex mutex;
    bool hooked = false;
    std::vector<std::weak_ptr<Handle>> handles;

    void signalAll() {
        std::vector<std::shared_ptr<Handle>> live;
        {
            std::lock_guard lock(mutex);
            std::erase_if(handles, [](const auto& h) { return h.expired(); });
            for (const auto& weak : handles)
                if (auto h = weak.lock()) live.push_back(std::move(h));
        }
        for (const auto& h : live) h->with([](Stream& s) { s.signal(); });
    }
};

ChangeStreams::ChangeStreams(std::shared_ptr<AccountRegistry> registry, const ServerLimits& limits, BackendOpener opener,
                             Offload offload)
    : registry_(std::move(registry)), limits_(limits), opener_(std::move(opener)), offload_(std::move(offload)), ticker_([this] {
          std::unique_lock lock(tickMutex_);
          while (!stopping_) {
              tickWake_.wait_for(lock, std::chrono::seconds(1));
              if (stopping_) break;
              lock.unlock();
              tick();
              lock.lock();
          }
      }) {}

ChangeStreams::~ChangeStreams() {
    {
        std::lock_guard lock(tickMutex_);
        stopping_ = true;
    }
    tickWake_.notify_all();
    ticker_.join();
}

grpc::ServerWriteReactor<pb::ChangeSignal>* ChangeStreams::refused(grpc::Status status) { return new RefusedStream(std::move(status)); }

grpc::ServerWriteReactor<pb::ChangeSignal>* ChangeStreams::open(grpc::CallbackServerContext* ctx, std::string tokenHash, SignIn signIn) {
    auto handle = std::make_shared<Handle>();
    auto* stream = new Stream(ctx, std::move(tokenHash), handle);
    handle->stream = stream;
    {
        std::lock_guard lock(mutex_);
        handles_.push_back(handle);
    }
    // Signing in and opening the storage may wait; gRPC's own thread goes back to its other
    // calls meanwhile.
    offload_([this, handle, signIn = std::move(signIn)] {
        if (!handle->serving()) return;
        auto signedIn = signIn();
        if (auto* refused = std::get_if<Refused>(&signedIn)) {
            handle->with([&](Stream& s) { s.close(*refused); });
            return;
        }
        Admitted& admitted = std::get<Admitted>(signedIn);
        const std::string& user = admitted.user;
        const cloud::Environment environment = admitted.environment;
        auto backend = opener_(user, environment);
        if (!backend) {
            handle->with([&](Stream& s) { s.close(grpc::Status(grpc::StatusCode::UNAVAILABLE, backend.error().shownText())); });
            return;
        }
        std::shared_ptr<Hub> hub;
        {
            std::lock_guard lock(mutex_);
            auto& slot = hubs_[{user, environment}];
            if (!slot) slot = std::make_shared<Hub>();
            hub = slot;
        }
        bool hook = false;
        {
            std::lock_guard lock(hub->mutex);
            hub->handles.push_back(handle);
            hook = !std::exchange(hub->hooked, true);
        }
        // The user's storage instance is shared by all his calls and kept, so its handler is set once.
        if (hook) (*backend)->setRemoteChangeHandler([weak = std::weak_ptr<Hub>(hub)] {
            if (auto h = weak.lock()) h->signalAll();
        });
        handle->with([&](Stream& s) { s.start(std::move(admitted.hold)); });
    });
    return stream;
}

void ChangeStreams::closeAll() {
    std::vector<std::shared_ptr<Handle>> all;
    {
        std::lock_guard lock(mutex_);
        all = handles_;
    }
    for (const auto& h : all) h->with([](Stream& s) { s.close(grpc::Status(grpc::StatusCode::UNAVAILABLE, "the server is stopping")); });
}

int ChangeStreams::openCount() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(std::count_if(handles_.begin(), handles_.end(), [](const auto& h) { return h->serving(); }));
}

void ChangeStreams::tick() {
    std::vector<std::shared_ptr<Handle>> all;
    {
        std::lock_guard lock(mutex_);
        std::erase_if(handles_, [](const auto& h) { return !h->open(); });
        all = handles_;
    }
    for (const auto& h : all) h->with([this](Stream& s) { s.tick(*registry_, limits_.watch_stall_seconds); });
}

}  // namespace vt::storeserver
