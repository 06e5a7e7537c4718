// SPDX-License-Identifier: GPL-3.0-or-later
// Each user's storage is opened by his first call, and each call's device is looked up in the
// registry: one user's slow or failing opening or look-up is his alone, and a failed opening
// is tried again.
#include "ThrowAwayServer.h"

#include <condition_variable>
#include <future>
#include <map>
#include <set>

namespace vt::storeserver::test {
namespace {

using namespace cloud;

// Holds back the opening of some users' storage until released, and fails others' a few times.
class GatedStorage final : public StorageProvider {
public:
    explicit GatedStorage(std::shared_ptr<StorageProvider> inner) : inner_(std::move(inner)) {}

    void hold(const std::string& user) {
        std::lock_guard lock(mutex_);
        held_.insert(user);
    }
    void release(const std::string& user) {
        std::lock_guard lock(mutex_);
        held_.erase(user);
        changed_.notify_all();
    }
    void failNext(const std::string& user, int times) {
        std::lock_guard lock(mutex_);
        failures_[user] = times;
    }
    void waitUntilWaiting(const std::string& user) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return waiting_.count(user) > 0; });
    }

    CloudResult<std::shared_ptr<CloudBackend>> open(const UserAccount& user, Environment environment) override {
        {
            std::unique_lock lock(mutex_);
            if (failures_[user.name] > 0) {
                --failures_[user.name];
                return CloudError(ErrorCode::serviceUnavailable, "the storage is down");
            }
            waiting_.insert(user.name);
            changed_.notify_all();
            changed_.wait(lock, [&] { return held_.count(user.name) == 0; });
            waiting_.erase(user.name);
        }
        return inner_->open(user, environment);
    }
    std::optional<std::uint64_t> blobBytesHeld(const std::string& user, Environment environment) override {
        return inner_->blobBytesHeld(user, environment);
    }
    CloudResult<Asset> openBlob(const std::string& user, Environment environment, const std::string& hash, std::uint64_t size) override {
        return inner_->openBlob(user, environment, hash, size);
    }

private:
    std::shared_ptr<StorageProvider> inner_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::string> held_;
    std::multiset<std::string> waiting_;
    std::map<std::string, int> failures_;
};

TEST(StoreStorageOpening, OneUsersSlowOrFailingOpeningIsHisAloneAndAFailedOneIsTriedAgain) {
    std::shared_ptr<GatedStorage> gate;
    ThrowAwayServer server({}, [&](std::shared_ptr<StorageProvider> inner) {
        gate = std::make_shared<GatedStorage>(std::move(inner));
        return gate;
    });
    const std::string alice = server.addUserWithDevice("alice");
    const std::string bob = server.addUserWithDevice("bob");
    const std::string carol = server.addUserWithDevice("carol");
    auto stub = server.stub();

    // Alice's storage takes its time to open: her first call waits for it...
    gate->hold("alice");
    auto alicesCall = std::async(std::launch::async, [&] { return fetchAllZones(*stub, alice); });
    gate->waitUntilWaiting("alice");
    // ...and Bob's first call, meanwhile, does not.
    // (Its deadline is far above what the call takes: past it, the call waited for Alice's.)
    grpc::Status bobs = fetchAllZones(*stub, bob, std::chrono::seconds(10));
    EXPECT_TRUE(bobs.ok()) << bobs.error_message();
    gate->release("alice");
    grpc::Status alices = alicesCall.get();
    EXPECT_TRUE(alices.ok()) << alices.error_message();

    // Carol's storage fails to open once: her call says so, and her next one opens it.
    gate->failNext("carol", 1);
    EXPECT_EQ(fetchAllZones(*stub, carol).error_code(), grpc::StatusCode::UNAVAILABLE);
    grpc::Status again = fetchAllZones(*stub, carol);
    EXPECT_TRUE(again.ok()) << again.error_message();
}

// Holds back the look-ups of some device tokens (by hash) until released, as a registry whose
// rows another transaction holds would.
class GatedRegistry final : public AccountRegistry {
public:
    explicit GatedRegistry(std::shared_ptr<AccountRegistry> inner) : inner_(std::move(inner)) {}

    void hold(const std::string& tokenHash) {
        std::lock_guard lock(mutex_);
        held_.insert(tokenHash);
    }
    void release() {
        std::lock_guard lock(mutex_);
        held_.clear();
        changed_.notify_all();
    }
    void waitUntilWaiting(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return waiting_ >= count; });
    }

    RegistryResult<Device> deviceByTokenHash(const std::string& tokenHash) override {
        {
            std::unique_lock lock(mutex_);
            ++waiting_;
            changed_.notify_all();
            changed_.wait(lock, [&] { return held_.count(tokenHash) == 0; });
            --waiting_;
        }
        return inner_->deviceByTokenHash(tokenHash);
    }
    RegistryResult<void> addUser(const UserAccount& user) override { return inner_->addUser(user); }
    RegistryResult<std::vector<UserAccount>> users() override { return inner_->users(); }
    RegistryResult<UserAccount> user(const std::string& name) override { return inner_->user(name); }
    RegistryResult<void> removeUser(const std::string& name) override { return inner_->removeUser(name); }
    RegistryResult<void> addEnrolmentCode(const std::string& userName, const std::string& codeHash, Date expires) override {
        return inner_->addEnrolmentCode(userName, codeHash, expires);
    }
    RegistryResult<Device> enrol(const std::string& codeHash, Date now, Device device, const std::string& tokenHash) override {
        return inner_->enrol(codeHash, now, std::move(device), tokenHash);
    }
    RegistryResult<std::vector<Device>> devices(const std::string& userName) override { return inner_->devices(userName); }
    RegistryResult<void> revokeDevice(const std::string& userName, const std::string& deviceID) override {
        return inner_->revokeDevice(userName, deviceID);
    }
    void noteSeen(const std::string& deviceID, Date when) override { inner_->noteSeen(deviceID, when); }
    RegistryResult<std::string> serverSecret() override { return inner_->serverSecret(); }

private:
    std::shared_ptr<AccountRegistry> inner_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::set<std::string> held_;
    std::size_t waiting_ = 0;
};

// Bob's calls are answered while hers wait for the registry. (Their deadline is far above what
// a call takes: past it, the call waited for hers.)
void bobsCallsGoOn(pb::Store::Stub& stub, const std::string& bob) {
    for (int i = 0; i < 3; ++i) {
        grpc::Status bobs = fetchAllZones(stub, bob, std::chrono::seconds(10));
        EXPECT_TRUE(bobs.ok()) << bobs.error_message();
    }
}

// A throw-away server whose registry is gated, with Alice and Bob, Bob signed in already.
struct GatedServer {
    std::shared_ptr<GatedRegistry> gate;
    ThrowAwayServer server{{}, {}, [this](std::shared_ptr<AccountRegistry> inner) {
                               gate = std::make_shared<GatedRegistry>(std::move(inner));
                               return gate;
                           }};
    const std::string alice = server.addUserWithDevice("alice");
    const std::string bob = server.addUserWithDevice("bob");
    std::unique_ptr<pb::Store::Stub> bobsStub = pb::Store::NewStub(server.ownChannel());

    // Connections of her own, over which her calls come while the registry holds her.
    std::vector<std::shared_ptr<grpc::Channel>> holdAliceOver(int connections) {
        gate->hold(Secrets::hashed(alice));
        std::vector<std::shared_ptr<grpc::Channel>> channels;
        for (int c = 0; c < connections; ++c) channels.push_back(server.ownChannel());
        return channels;
    }
};

TEST(StoreStorageOpening, OneUsersSlowSignInsHoldNoThreadAnotherUsersCallsNeed) {
    GatedServer scene;
    auto& [gate, server, alice, bob, bobsStub] = scene;
    ASSERT_TRUE(fetchAllZones(*bobsStub, bob).ok());

    // Her device's calls, many at once over connections of its own, find the registry slow to
    // say who she is: each waits for it, or is refused past her bounds.
    constexpr int calls = 400;
    const auto channels = scene.holdAliceOver(4);
    struct Call {
        grpc::ClientContext ctx;
        pb::AllZonesReply reply;
        grpc::Status status;
        std::unique_ptr<grpc::ClientAsyncResponseReader<pb::AllZonesReply>> reader;
    };
    grpc::CompletionQueue queue;
    std::vector<std::unique_ptr<Call>> hers;
    pb::ScopeRequest request;
    request.set_scope(pb::SCOPE_PRIVATE);
    for (int i = 0; i < calls; ++i) {
        auto call = std::make_unique<Call>();
        signIn(call->ctx, alice);
        call->ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(60));
        call->reader = pb::Store::NewStub(channels[i % channels.size()])->AsyncFetchAllZones(&call->ctx, request, &queue);
        call->reader->Finish(&call->reply, &call->status, call.get());
        hers.push_back(std::move(call));
    }
    gate->waitUntilWaiting(1);

    bobsCallsGoOn(*bobsStub, bob);

    // Once the registry answers, hers are served, or were refused for her bounds.
    gate->release();
    std::map<grpc::StatusCode, int> endings;
    void* tag = nullptr;
    bool ok = false;
    for (int i = 0; i < calls && queue.Next(&tag, &ok); ++i) ++endings[static_cast<Call*>(tag)->status.error_code()];
    EXPECT_EQ(endings[grpc::StatusCode::OK] + endings[grpc::StatusCode::RESOURCE_EXHAUSTED], calls);
    EXPECT_GT(endings[grpc::StatusCode::OK], 0);
    queue.Shutdown();
    while (queue.Next(&tag, &ok)) {
    }
}

TEST(StoreStorageOpening, OneUsersChangeStreamsOnASlowRegistryHoldNoThreadAnotherUsersCallsNeed) {
    // Her token known to the server from an earlier call, or new to it.
    for (const bool known : {true, false}) {
        SCOPED_TRACE(known ? "a known token" : "a new token");
        GatedServer scene;
        auto& [gate, server, alice, bob, bobsStub] = scene;
        ASSERT_TRUE(fetchAllZones(*bobsStub, bob).ok());
        if (known) {
            ASSERT_TRUE(fetchAllZones(*bobsStub, alice).ok());
        }

        // Her device opens many change streams at once, over connections of its own, and the
        // registry is slow to say who she is.
        constexpr int streams = 400;
        const auto channels = scene.holdAliceOver(8);
        struct Stream {
            grpc::ClientContext ctx;
            grpc::Status status;
            std::unique_ptr<grpc::ClientAsyncReader<pb::ChangeSignal>> reader;
        };
        grpc::CompletionQueue queue;
        std::vector<std::unique_ptr<Stream>> hers;
        for (int i = 0; i < streams; ++i) {
            auto stream = std::make_unique<Stream>();
            signIn(stream->ctx, alice);
            stream->ctx.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(60));
            stream->reader = pb::Store::NewStub(channels[i % channels.size()])->PrepareAsyncWatchChanges(&stream->ctx, {}, &queue);
            stream->reader->StartCall(stream.get());
            // Ends once the stream is in place, or refused.
            stream->reader->ReadInitialMetadata(stream.get());
            hers.push_back(std::move(stream));
        }
        gate->waitUntilWaiting(1);

        bobsCallsGoOn(*bobsStub, bob);

        // Once the registry answers, each of hers is in place (as many as she may have open) or
        // was refused for her bounds.
        gate->release();
        void* tag = nullptr;
        bool ok = false;
        for (int i = 0; i < 2 * streams && queue.Next(&tag, &ok); ++i) {
        }
        const int open = server.server().openChangeStreams();
        EXPECT_EQ(open, 16);
        // The refused ones end by themselves; the rest once cancelled.
        for (auto& stream : hers) stream->reader->Finish(&stream->status, stream.get());
        for (int i = 0; i < streams - open && queue.Next(&tag, &ok); ++i) {
        }
        for (auto& stream : hers) stream->ctx.TryCancel();
        for (int i = 0; i < open && queue.Next(&tag, &ok); ++i) {
        }
        // (A refusal a slow device has not taken within a few seconds is cut off: cancelled too.)
        std::map<grpc::StatusCode, int> endings;
        for (const auto& stream : hers) ++endings[stream->status.error_code()];
        EXPECT_EQ(endings[grpc::StatusCode::CANCELLED] + endings[grpc::StatusCode::RESOURCE_EXHAUSTED], streams);
        EXPECT_GT(endings[grpc::StatusCode::RESOURCE_EXHAUSTED], 0);
        queue.Shutdown();
        while (queue.Next(&tag, &ok)) {
        }
    }
}

}  // namespace
}  // namespace vt::storeserver::test
