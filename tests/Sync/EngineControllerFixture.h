// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EngineTestSupport.h"

#include "Cloud/Backend/FaultInjectingBackend.h"
#include "Cloud/Client/Container.h"
#include "Cloud/Embedded/EmbeddedBackend.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Sync/Engine/LibraryBootstrap.h"
#include "Sync/Engine/SyncEngineController.h"
#include "Sync/Engine/SyncStagingTable.h"
#include "Sync/Store/SyncStore.h"
#include "VTLibraryKit/VTAssetID.h"
#include "support/BufferedLogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <mutex>

namespace vt::test {

// Builds a sync engine controller with its store, staging table and bootstrap over a back end in a
// temporary folder, and records what the controller's callbacks report. Requests pass from the
// controller through the container and the fault injector to the back end, so a test can disturb
// the middle and still read the end directly. The callbacks append to plain vectors under one
// mutex. A test starts the controller, queues work, settles the queues and then looks at the
// vectors, the pending changes or the server's records. Record IDs come from small numbers, so
// they are the same in each run.
inline UUID uuid(int n) {
    char text[40];
    // The text is 36 characters plus the terminator. With n = 7 the last group is 000000000007; n
    // must not be negative, because a minus sign would take the place of a digit.
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return *UUID::parse(text);
}

// A controller over the embedded back end, with a fault injector between them, an open
// first-sync hold and a fake applier; time stands still unless a test moves it.
class EngineControllerTest : public ::testing::Test {
protected:
    using Activity = SyncEngineActivity;

    void SetUp() override {
        auto opened = cloud::embedded::EmbeddedBackend::open({dir / "account", "alice", nullptr});
        // A fatal failure here leaves SetUp with no controller, which is why TearDown tests the
        // pointer.
        ASSERT_TRUE(opened) << opened.error().text();
        backend = *opened;
        faults = std::make_shared<cloud::FaultInjectingBackend>(backend);
        store = std::make_shared<SyncStore>(dir / "sync");
        staging = std::make_shared<SyncStagingTable>();
        bootstrap = std::make_shared<LibraryBootstrap>(store, defaults, nullptr);
        makeController(cloud::Container::withBackend(cloud::Container::libraryContainerIdentifier,
                                                     cloud::Environment::development, faults));
    }
    void TearDown() override {
        // The mutex and the vectors are declared after the controller and so are destroyed before
        // it; it is stopped here while they still exist.
        if (controller) controller->stop();
    }

    // Can be called again with another container: the store, staging table, bootstrap and applier
    // stay the same, so a new controller starts from what the former one left. The former one is
    // not stopped here.
    void makeController(std::shared_ptr<cloud::Container> container) {
        controller = std::make_shared<SyncEngineController>(store, staging, std::move(container));
        controller->setBootstrap(bootstrap);
        controller->downstream = applier;
        controller->onActivityChanged = [this](const Activity& a) {
            std::lock_guard guard(mutex);
            activities.push_back(a);
        };
        controller->onAssetSaved = [this](const UUID& id, const std::optional<std::string>& tag) {
            std::lock_guard guard(mutex);
            assetSaved.emplace_back(id, tag);
        };
        controller->onAssetSaveFailed = [this](const UUID& id, const cloud::CloudError&) {
            std::lock_guard guard(mutex);
            assetFailed.push_back(id);
        };
        controller->onProxySaveFailed = [this](const UUID& id, const cloud::CloudError&) {
            std::lock_guard guard(mutex);
            proxyFailed.push_back(id);
        };
        controller->onFolderSaved = [this](const UUID& id) {
            std::lock_guard guard(mutex);
            foldersSaved.push_back(id);
        };
        controller->onPayloadMissing = [this](const UUID& id) {
            std::lock_guard guard(mutex);
            payloadMissing.push_back(id);
        };
        controller->onAccountSignedOut = [this] {
            std::lock_guard guard(mutex);
            ++signedOut;
        };
    }

    // Everything the engines and the store have queued so far is done.
    void settle() {
        // An empty block run with sync returns once the blocks queued before it are done. The
        // second round catches work that the shared engine's blocks put on the private queue after
        // that was waited for.
        for (int round = 0; round < 2; ++round)
            for (const auto& engine : {controller->privateEngine(), controller->sharedEngine()})
                if (engine) engine->queue()->sync([] {});
        // The store comes last, since the engines' blocks may have queued writes to it.
        store->queue()->sync([] {});
    }
    void startAndSettle() {
        // A fatal failure leaves this function alone: the queues are not settled, and the calling
        // test goes on.
        ASSERT_EQ(controller->start().kind, Activity::Kind::idle);
        settle();
    }

    VTFolderRecord folderValue(const UUID& id, std::string name = "Trip") {
        VTFolderRecord f;
        f.id = id;
        f.displayName = std::move(name);
        // Read from the record, since name has been moved from by now.
        f.displayPath = f.displayName;
        return f;
    }
    VTAssetRecord assetValue(const UUID& id, const UUID& folder, std::string fileName = "a.jpg") {
        VTAssetRecord a;
        a.id = id;
        a.folderID = folder;
        a.fileName = std::move(fileName);
        a.relativePath = a.fileName;
        return a;
    }
    // Stages a photo and queues its save.
    void queuePhoto(const UUID& id, const UUID& folder, const std::string& fileName = "a.jpg") {
        // The queue call carries only IDs, so the value has to be staged before it.
        staging->setAsset(id, assetValue(id, folder, fileName));
        controller->queueAssetSave(id, folder);
    }

    std::vector<cloud::PendingRecordZoneChange> pending() const {
        auto engine = controller->privateEngine();
        // A missing engine reads as nothing pending, so an empty list alone does not show that an
        // engine ran.
        return engine ? engine->state().pendingRecordZoneChanges() : std::vector<cloud::PendingRecordZoneChange>{};
    }
    bool isPendingSave(const cloud::RecordID& id) const {
        // The kind is compared too: a pending deletion of the same ID is not a save.
        for (const auto& c : pending())
            if (c.recordID == id && c.kind == cloud::PendingRecordZoneChange::Kind::saveRecord) return true;
        return false;
    }
    std::optional<cloud::Record> serverRecord(const cloud::RecordID& id) {
        // Asks the back end itself, past the fault injector, so injected faults do not touch this
        // check.
        auto found = backend->fetchRecords(cloud::DatabaseScope::privateScope, {id}, std::nullopt);
        if (found.empty() || !found[0].result) return std::nullopt;
        return found[0].result.value();
    }
    std::optional<Bytes> meta(const std::string& key) {
        auto value = store->withOpenStore([&](VTSyncStoreLite& lite) { return lite.metaValue(key); });
        // Flattens two cases into one: a store that did not open and a key without a value both
        // give nullopt.
        return value ? *value : std::nullopt;
    }
    std::vector<Activity> seenActivities() {
        std::lock_guard guard(mutex);
        return activities;
    }
    static cloud::RecordID inLibrary(const std::string& name) { return cloud::RecordID(name, SyncEngineController::libraryZoneID()); }

    // Declared first so that it is destroyed last, after the store and the back end that keep
    // files in it.
    TempDir dir;
    ManualClockScope clock;
    platform::UserDefaults defaults{"engine-tests", dir / "defaults"};
    std::shared_ptr<cloud::CloudBackend> backend;
    std::shared_ptr<cloud::FaultInjectingBackend> faults;
    std::shared_ptr<SyncStore> store;
    std::shared_ptr<SyncStagingTable> staging;
    std::shared_ptr<LibraryBootstrap> bootstrap;
    std::shared_ptr<FakeApplier> applier = std::make_shared<FakeApplier>();
    std::shared_ptr<SyncEngineController> controller;

    std::mutex mutex;
    std::vector<Activity> activities;
    std::vector<std::pair<UUID, std::optional<std::string>>> assetSaved;
    std::vector<UUID> assetFailed, proxyFailed, foldersSaved, payloadMissing;
    int signedOut = 0;
};

}  // namespace vt::test
