// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Backend/FaultInjectingBackend.h"
#include "Cloud/Backend/ForwardingBackend.h"
#include "Cloud/Client/Container.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Image/Picture.h"
#include "Publish/Service/CloudKitPublishService.h"
#include "Publish/Store/PublishedGalleryStore.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vt::test {

// Passes every call on and remembers the modify requests; a test may act just before a
// modify reaches the server, or take the URL off saved shares.
class RecordingBackend final : public cloud::ForwardingBackend {
public:
    struct Modify {
        cloud::DatabaseScope scope;
        std::size_t saves = 0;
        std::size_t deletes = 0;
        std::string firstType;
    };

    explicit RecordingBackend(std::shared_ptr<cloud::CloudBackend> inner) : ForwardingBackend(std::move(inner)) {}

    std::function<void(const cloud::ModifyRequest&)> beforeModify;
    // Zone, share, directory, fetch and modify calls that reached the server.
    std::atomic<int> requests{0};
    bool stripShareURL = false;
    std::optional<cloud::CloudError> shareError;  // every share save fails with it

    std::vector<Modify> modifies() const {
        std::lock_guard lock(mutex_);
        return modifies_;
    }
    // Slice sizes of the modifies that saved records of `type`.
    std::vector<std::size_t> saveSizes(const std::string& type) const {
        std::vector<std::size_t> sizes;
        for (const auto& m : modifies())
            if (m.saves && m.firstType == type) sizes.push_back(m.saves);
        return sizes;
    }
    void forget() {
        std::lock_guard lock(mutex_);
        modifies_.clear();
    }

    std::vector<cloud::ItemResult<cloud::ZoneID, cloud::ZoneID>> deleteZones(cloud::DatabaseScope s, const std::vector<cloud::ZoneID>& z) override { ++requests; return inner().deleteZones(s, z); }
    std::vector<cloud::ItemResult<cloud::ZoneID, cloud::RecordZone>> fetchZones(cloud::DatabaseScope s, const std::vector<cloud::ZoneID>& z) override { ++requests; return inner().fetchZones(s, z); }
    std::vector<cloud::ItemResult<cloud::RecordID, cloud::Record>> fetchRecords(
        cloud::DatabaseScope s, const std::vector<cloud::RecordID>& ids, const std::optional<std::vector<std::string>>& keys) override {
        ++requests;
        return inner().fetchRecords(s, ids, keys);
    }
    cloud::ModifyResult modifyRecords(cloud::DatabaseScope scope, const cloud::ModifyRequest& request) override {
        ++requests;
        {
            std::lock_guard lock(mutex_);
            modifies_.push_back({scope, request.recordsToSave.size(), request.recordIDsToDelete.size(),
                                 request.recordsToSave.empty() ? std::string() : request.recordsToSave[0].recordType()});
        }
        if (beforeModify) beforeModify(request);
        return inner().modifyRecords(scope, request);
    }
    cloud::CloudResult<cloud::Share> fetchShare(cloud::DatabaseScope s, const cloud::ZoneID& z) override { ++requests; return inner().fetchShare(s, z); }
    cloud::CloudResult<cloud::Share> saveShare(const cloud::Share& share) override {
        ++requests;
        if (shareError) return *shareError;
        auto saved = inner().saveShare(share);
        if (saved && stripShareURL) saved->url.clear();
        return saved;
    }
    cloud::CloudResult<cloud::UserIdentity> lookUpIdentityByEmail(const std::string& e) override { ++requests; return inner().lookUpIdentityByEmail(e); }
    cloud::CloudResult<cloud::UserIdentity> lookUpIdentityByPhoneNumber(const std::string& p) override { ++requests; return inner().lookUpIdentityByPhoneNumber(p); }

private:
    mutable std::mutex mutex_;
    std::vector<Modify> modifies_;
};

// Returns at once and remembers what it was asked to wait.
class RecordingSleeper final : public PublishSleeper {
public:
    bool sleep(platform::Duration delay, std::stop_token stop) override {
        {
            std::lock_guard lock(mutex_);
            delays_.push_back(delay.count());
        }
        if (onSleep) onSleep();
        return !stop.stop_requested();
    }
    std::vector<double> delays() const {
        std::lock_guard lock(mutex_);
        return delays_;
    }
    std::function<void()> onSleep;

private:
    mutable std::mutex mutex_;
    std::vector<double> delays_;
};

platform::Picture solidPicture(int width, int height);

// One progress report as the caller received it.
struct ProgressEvent {
    std::size_t index;
    PublishPhase phase;
};

// A publishing service over one user's back end, with an exporter that renders a small
// picture for every photo except those whose name contains "broken".
class PublishHarness {
public:
    explicit PublishHarness(std::shared_ptr<cloud::CloudBackend> backend);
    ~PublishHarness();

    struct Outcome {
        std::optional<Result<PublishedGalleryEntry, PublishError>> result;
        std::vector<ProgressEvent> progress;
    };

    // Photos that exist only by name: the test exporter renders them.
    std::vector<std::filesystem::path> photos(std::size_t count) const;
    // Publishes and pumps the main queue until the completion came.
    Outcome publish(const std::string& title, std::vector<std::filesystem::path> urls,
                    PublishLinkAccess access = PublishLinkAccess::anyoneWithLink,
                    PublishDestination destination = PublishDestination::iCloudShare);
    // Drains the main queue until `done` holds.
    static void pumpUntil(const std::function<bool()>& done);

    std::vector<cloud::RecordZone> privateZones() const;

    std::shared_ptr<cloud::FaultInjectingBackend> faults;
    std::shared_ptr<RecordingBackend> recorder;
    std::shared_ptr<cloud::Container> container;
    std::shared_ptr<RecordingSleeper> sleeper = std::make_shared<RecordingSleeper>();
    cloud::CloudResult<cloud::AccountStatus> status = cloud::AccountStatus::available;
    TempDir work;
    // The service's temporary directory, where migrations make their folders.
    std::filesystem::path temporary = work.path() / "tmp";
    // The gallery list the service reads (republish).
    std::shared_ptr<PublishedGalleryStore> galleries = std::make_shared<PublishedGalleryStore>(std::nullopt);
    // Side of the picture the exporter renders for every photo (a develop change, as the tests see it).
    std::shared_ptr<std::atomic<int>> renderWidth = std::make_shared<std::atomic<int>>(96);
    std::shared_ptr<CloudKitPublishService> service;
};

}  // namespace vt::test
