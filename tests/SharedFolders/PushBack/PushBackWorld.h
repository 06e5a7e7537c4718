// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "BackendServers.h"
#include "PushBackScenario.h"
#include "SharedFoldersTestDevice.h"

#include "Cloud/Backend/FaultInjectingBackend.h"
#include "Cloud/Backend/ForwardingBackend.h"
#include "Presets/EditHistory/RawEditHistory.h"
#include "SharedFolders/Activity/SharedFolderActivity.h"
#include "Sync/Store/SyncStore.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <mutex>

namespace vt::test {

// Runs a step just before the next save of a given record goes to the server, on the pushing
// thread: another writer's save, or a pause until the test lets the push go on.
class BeforeSaveBackend final : public cloud::ForwardingBackend {
public:
    using ForwardingBackend::ForwardingBackend;

    // Arms one step for one record name. There is a single slot, so a second call replaces a step
    // that has not run yet.
    void beforeNextSave(std::string recordName, std::function<void()> step) {
        std::lock_guard lock(mutex_);
        recordName_ = std::move(recordName);
        step_ = std::move(step);
    }
    // Counts save attempts that reached this layer, whatever the server answered. A name not seen
    // before is entered with zero, which is why the method cannot be const.
    int saves(const std::string& recordName) {
        std::lock_guard lock(mutex_);
        return saveCount_[recordName];
    }

    // Counts the records and picks up the step under the lock, then runs the step and forwards the
    // request without it. The step thus sees the server as it is just before this save.
    cloud::ModifyResult modifyRecords(cloud::DatabaseScope scope, const cloud::ModifyRequest& request) override {
        std::function<void()> step;
        {
            std::lock_guard lock(mutex_);
            for (const auto& record : request.recordsToSave) {
                ++saveCount_[record.recordID().recordName];
                // The swap empties the slot, so the step runs once: a retry of the same record
                // passes straight through and does not repeat the race.
                if (step_ && record.recordID().recordName == recordName_) step.swap(step_);
            }
        }
        // A step may block until the test thread releases it, and the test may call saves() or arm
        // another step meanwhile. Holding the mutex here would make the two wait for each other.
        if (step) step();
        return ForwardingBackend::modifyRecords(scope, request);
    }

private:
    std::mutex mutex_;
    std::string recordName_;
    std::function<void()> step_;
    std::map<std::string, int> saveCount_;
};

// A pause the pushing thread waits in until the test releases it.
struct PushPause {
    // A promise can be fulfilled only once and throws on a second try, so one pause serves a
    // single stop.
    std::promise<void> reached;
    std::promise<void> released;
    // Taken from the promise above, so it has to be declared after it: members are initialised in
    // order of declaration.
    std::shared_future<void> release = released.get_future().share();

    // The returned step holds a pointer to this pause, so the pause must stay in place until the
    // push has gone past it.
    std::function<void()> step() {
        return [this] {
            reached.set_value();
            release.wait();
        };
    }
};

// Two users of one server: the owner A ("alice") and the participant B ("bob"), whose
// participant service, sync store and log are B's device. B's client goes through fault
// injection and a before-save step.
template <class Server>
class PushBackWorld {
public:
    // Stacks B's client as container, gate, fault injection, server. A's container talks to the
    // same server directly, so A's saves are neither counted nor delayed. If a server fails to
    // open, the constructor returns early with both containers null, which ready() reports.
    PushBackWorld() {
        auto aliceBackend = server.open("alice");
        auto bobBackend = server.open("bob");
        if (!aliceBackend || !bobBackend) return;
        alice = cloud::Container::withBackend("iCloud.test.pushback", cloud::Environment::development, aliceBackend);
        alicePrivate = alice->privateCloudDatabase();
        faults = std::make_shared<cloud::FaultInjectingBackend>(bobBackend);
        gate = std::make_shared<BeforeSaveBackend>(faults);
        bob = cloud::Container::withBackend("iCloud.test.pushback", cloud::Environment::development, gate);
        store = std::make_shared<SyncStore>(dir.path() / "bob" / "sync");
        device = std::make_unique<SharedFoldersTestDevice>(dir.path() / "bob", nullptr, [this](SharedFolderContext& context) {
            context.cloud = bob;
            context.store = store;
        });
        RawEditHistory::resetForTesting();
        // The copy's previews resolve to the owner's photos, as the sync core's resolver does.
        RawEditHistory::setAssetIDResolver([this](const std::filesystem::path& image) -> std::optional<UUID> {
            // The resolver can be called from the history queue while the test fills the map, so
            // both sides take this lock.
            std::lock_guard lock(resolverMutex);
            auto found = resolved.find(platform::standardizedPath(image).string());
            if (found == resolved.end()) return std::nullopt;
            return found->second;
        });
    }
    // Lets pushes, history work and main queue blocks finish while the members they use still
    // exist, because the resolver and the device's set-up refer to this object. The device is null
    // when the constructor returned early.
    ~PushBackWorld() {
        if (device) device->service->waitForPushes();
        RawEditHistory::queue()->sync([] {});
        platform::MainQueue::drain();
        RawEditHistory::resetForTesting();
    }

    bool ready() const { return alice && bob; }
    SharedFolderParticipantService& participant() { return *device->service; }
    cloud::Database& owner() { return *alicePrivate; }

    // A shares a folder with one photo holding `text`; B accepts and holds its local copy.
    bool shareAndCopy(cloud::ShareParticipant::Permission permission, const std::string& text, bool canEdit) {
        auto shared = pushback::shareFolderWithPhoto(owner(), "bob@example.com", permission, "IMG_0042.CR3", text);
        if (!shared) return false;
        folder = *shared;
        auto zone = pushback::acceptInvitation(*bob, folder.shareURL);
        if (!zone) return false;
        auto record = pushback::ownerAssetRecord(owner(), folder);
        // The copy starts with the change tag the owner's record has now, as if the two had just
        // been synchronised.
        entry = pushback::addLocalCopy(participant(), folder, *zone, text, canEdit,
                                       record ? std::optional<std::string>(record->recordChangeTag()) : std::nullopt);
        std::lock_guard lock(resolverMutex);
        // Keyed by the standardised path, the same form the resolver looks up, so that history
        // recorded for the preview is credited to the owner's photo.
        resolved[platform::standardizedPath(pushback::previewOf(participant(), entry)).string()] = folder.assetID;
        return true;
    }

    // B's other device holds a folder with one photo in B's private library zone; B holds its copy.
    bool deviceFolderAndCopy(const std::string& text) {
        auto database = bob->privateCloudDatabase();
        auto placed = pushback::placeFolderWithPhoto(*database, "IMG_0042.CR3", text, cloud::ZoneID(VTSchema::libraryZoneName));
        if (!placed) return false;
        folder = *placed;
        auto record = pushback::ownerRecord(*database, {VTAssetID::assetRecordName(folder.assetID), folder.zone});
        entry = pushback::addLocalCopy(participant(), folder, folder.zone, text, true,
                                       record ? std::optional<std::string>(record->recordChangeTag()) : std::nullopt,
                                       std::string("DEVICE-STUDIO"));
        // Unlike shareAndCopy, this adds nothing to the resolver's map, so the preview of a device
        // folder resolves to no photo ID through it.
        return true;
    }

    // Without a noted path the helper is handed none. A test passes one to announce the edit
    // through another file, such as the preview itself.
    void edit(const std::string& text, const std::optional<std::filesystem::path>& noted = std::nullopt) {
        pushback::participantEdits(participant(), entry, text, noted);
    }
    // Brings the background work to rest: pushes first, then the history queue they may have added
    // to, then the blocks left for the main queue. Work still waiting on the history queue can
    // start a push after the first wait, so tests flush that queue beforehand.
    void settle() {
        participant().waitForPushes();
        RawEditHistory::queue()->sync([] {});
        platform::MainQueue::drain();
    }
    std::optional<cloud::Record> ownerAsset() { return pushback::ownerAssetRecord(owner(), folder); }
    std::string ownerText() {
        auto record = ownerAsset();
        const std::string* text = record ? record->template get<std::string>(VTSchema::AssetField::xmpContent) : nullptr;
        // The marker tells a missing record or a missing text field from a text that is present
        // but empty.
        return text ? *text : "<none>";
    }
    std::string localText() { return pushback::readText(pushback::sidecarOf(participant(), entry)); }
    // Events arrive through the main queue, so it is drained first. The log is shared by the whole
    // process, so only events that point at this world's preview are kept.
    std::vector<SharedFolderActivity::Event> events(SharedFolderActivity::Kind kind) {
        platform::MainQueue::drain();
        std::vector<SharedFolderActivity::Event> out;
        for (const auto& event : SharedFolderActivity::shared().events.get())
            if (event.kind == kind && event.revealURL == pushback::previewOf(participant(), entry)) out.push_back(event);
        return out;
    }
    // Counts lines containing the text, not occurrences, so a test may pass just the part of a
    // line it cares about.
    std::size_t logged(const std::string& text) {
        std::size_t count = 0;
        for (const auto& line : device->logged())
            if (line.find(text) != std::string::npos) ++count;
        return count;
    }

    // Declared first and so destroyed last, after the store and the device that keep their files
    // in it.
    TempDir dir;
    Server server;
    std::shared_ptr<cloud::Container> alice;
    std::shared_ptr<cloud::Database> alicePrivate;
    std::shared_ptr<cloud::FaultInjectingBackend> faults;
    std::shared_ptr<BeforeSaveBackend> gate;
    std::shared_ptr<cloud::Container> bob;
    std::shared_ptr<SyncStore> store;
    std::unique_ptr<SharedFoldersTestDevice> device;

    pushback::OwnerFolder folder;
    SharedFolderEntry entry;

private:
    std::mutex resolverMutex;
    std::map<std::string, UUID> resolved;
};

}  // namespace vt::test
