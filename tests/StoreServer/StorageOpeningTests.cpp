// SPDX-License-Identifier: GPL-3.0-or-later
// Each user's storage is opened by his first call: one user's slow or failing opening is his
// alone, and a failed one is tried again.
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

}  // namespace
}  // namespace vt::storeserver::test
