// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Backend/ForwardingBackend.h"
#include "Cloud/Client/Container.h"
#include "Cloud/Embedded/EmbeddedBackend.h"
#include "SharedFolders/Originals/OriginalExchangeService.h"
#include "SharedFolders/Originals/OriginalRequestInbox.h"
#include "SharedFolders/Participant/SharedFolderParticipantService.h"
#include "Sync/Downstream/XMPSyncApplier.h"
#include "Sync/Store/SyncStore.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vt::test {

namespace fs = std::filesystem;

// The parent folders are made first because opening an ofstream does not create them. Binary mode
// keeps the bytes as given, and a file already there is replaced. The stream is a temporary, so
// the bytes are flushed and the file is closed when the statement ends.
inline void writeFile(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

// A file that cannot be opened gives an empty string, just as an empty file does, so a test that
// must tell the two apart has to check that the file exists.
inline std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Passes every call on, except that a save of a record of the held type waits until it is
// let go: an upload or a denial caught on its way, as a quit or a crash would find it.
class HeldSaves final : public cloud::ForwardingBackend {
public:
    explicit HeldSaves(std::shared_ptr<cloud::CloudBackend> inner) : ForwardingBackend(std::move(inner)) {}
    ~HeldSaves() override { letGo(); }

    // One type is held at a time: a second call replaces the first. Hold the type before starting
    // the work that saves it, since a save that has already passed the check is not caught.
    void hold(std::string recordType) {
        std::lock_guard guard(mutex_);
        held_ = std::move(recordType);
    }
    // The waiting saves go on; with an error they fail with it instead.
    void letGo(std::optional<cloud::CloudError> failure = std::nullopt) {
        std::lock_guard guard(mutex_);
        // No record type matches once the name is empty, which is what opens the gate. The failure
        // is set under the same lock, so a woken save sees both changes together.
        held_.clear();
        failure_ = std::move(failure);
        // The condition variable serves two kinds of waiter, the held saves and waitForHeldSave(),
        // so waking just one thread could wake the wrong one.
        changed_.notify_all();
    }
    // Blocks until a held save waits.
    void waitForHeldSave() {
        std::unique_lock guard(mutex_);
        // The count covers saves waiting at this moment, so a save caught before this call makes
        // it return at once.
        changed_.wait(guard, [&] { return waiting_ > 0; });
    }

    // Blocks the calling thread while the save is held. One matching record holds the whole
    // request: of two records with one of the held type, neither reaches the inner backend until
    // letGo(). A request that only deletes is not held.
    cloud::ModifyResult modifyRecords(cloud::DatabaseScope scope, const cloud::ModifyRequest& request) override {
        {
            std::unique_lock guard(mutex_);
            const auto isHeld = [&] {
                for (const auto& record : request.recordsToSave)
                    if (!held_.empty() && record.recordType() == held_) return true;
                return false;
            };
            if (isHeld()) {
                ++waiting_;
                changed_.notify_all();
                changed_.wait(guard, [&] { return !isHeld(); });
                --waiting_;
                // Only a save that has waited looks at the failure; one that arrives while its
                // type is not held goes through even after letGo() was given an error. A failed
                // request never reaches the inner backend.
                if (failure_) return cloud::ModifyResult::failing(request, *failure_);
            }
        }
        // The lock's block has ended here, so a slow save does not keep hold(), letGo() or other
        // saves waiting for the mutex.
        return ForwardingBackend::modifyRecords(scope, request);
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string held_;
    std::optional<cloud::CloudError> failure_;
    int waiting_ = 0;
};

// One simulated device of one user on a shared account folder: its own home, sync store,
// catalogue, exchange queue, "main" queue, clock and log. Records reach it through
// deliver(), which fetches with the device's own change tokens and hands the changes to
// library sync's router, connected to this device's exchange.
class OriginalsTestDevice {
public:
    OriginalsTestDevice(const fs::path& account, const fs::path& home, const std::string& user)
        : home(home), clock(std::make_shared<platform::ManualClock>()) {
        auto opened = cloud::embedded::EmbeddedBackend::open({account, user, nullptr},
                                                            {user + "@example.com", user + " Tester"});
        EXPECT_TRUE(opened) << (opened ? "" : opened.error().text());
        backend = *opened;
        // The container below is built on this wrapper, so a test can catch the saves the services
        // make through it, while `backend` stays a direct way to the account.
        held = std::make_shared<HeldSaves>(backend);
        container = cloud::Container::withBackend(cloud::Container::libraryContainerIdentifier,
                                                  cloud::Environment::development, held);
        store = std::make_shared<SyncStore>(home / "sync");

        SharedFolderContext shared{SharedFolderRoots(home / "Plumbrook")};
        shared.store = store;
        shared.cloud = container;
        shared.clock = clock;
        shared.work = platform::DispatchQueue::serial("participants", platform::QoS::utility);
        shared.main = platform::DispatchQueue::serial("main", platform::QoS::utility);
        shared.log = [this](const std::string& line) { record(line); };
        shared.setReadOnlyRoots = [](const std::vector<std::string>&) {};
        shared.isLibrarySyncEnabled = [] { return false; };
        participants = SharedFolderParticipantService::make(std::move(shared));

        // A different queue from the participants' "main" above. This is the one the exchange gets
        // and settle() drains.
        main = platform::DispatchQueue::serial("exchange main", platform::QoS::utility);
        // Has to come after the store, container, participants, clock and main queue are set,
        // because makeExchange() puts them into the exchange's context.
        makeExchange({});
        router = std::make_shared<XMPSyncApplier>(store);
    }
    // A new exchange and inbox, as at the program's next launch, keeping the waiting requests
    // in the file (none: in memory only).
    void makeExchange(const fs::path& pendingRequestsFile, std::string account = "the account") {
        // The old exchange finishes its work before it is replaced, so nothing it still had to do
        // mixes with the new one's start. On the constructor's call there is none yet.
        if (exchange) settle();
        inbox = std::make_shared<OriginalRequestInbox>();
        OriginalExchangeContext context;
        context.store = store;
        // The flag is read at each call, so a test can change `entitled` and the running exchange
        // sees it without being rebuilt.
        context.container = [this] { return entitled ? container : nullptr; };
        context.participants = participants;
        context.inbox = inbox;
        context.clock = clock;
        context.main = main;
        context.log = [this](const std::string& line) { record(line); };
        context.hostName = [] { return std::string("Studio"); };
        context.temporaryDirectory = home;
        context.pendingRequestsFile = pendingRequestsFile;
        context.accountKey = [account] { return account; };
        exchange = OriginalExchangeService::make(std::move(context));
    }
    ~OriginalsTestDevice() {
        // The hooks are process-wide and capture this device, so they must not outlive it. This
        // clears them even if another device set them last; that device's next deliver() sets them
        // again.
        XMPSyncApplier::updateHooks([](XMPSyncApplierHooks& hooks) {
            hooks.receiveOriginals = nullptr;
            hooks.handleDeletedOriginalRequests = nullptr;
        });
    }

    std::string userRecordName() const { return backend->userRecordID()->recordName; }

    // A photo of this device's synced library: folder row and asset row, file on disk.
    UUID addLibraryPhoto(const std::string& zoneName, const std::string& name, const std::string& bytes,
                         const std::string& folder = "Trip") {
        const fs::path dir = home / "Library" / folder;
        writeFile(dir / name, bytes);
        SyncStore::FolderRow row;
        // Photos added to the same folder must share one folder ID: a second photo in "Trip" finds
        // the first one's ID under the folder's path instead of drawing a new one.
        row.folderID = folderIDs.count(dir.string()) ? folderIDs[dir.string()] : UUID::random();
        folderIDs[dir.string()] = row.folderID;
        row.macPath = dir.string();
        row.displayPath = "/" + folder;
        row.rootName = folder;
        row.zoneName = zoneName;
        SyncStore::AssetRow asset;
        asset.assetID = UUID::random();
        asset.folderID = row.folderID;
        asset.rootPath = dir.string();
        asset.relativePath = name;
        auto done = store->withOpenStore([&](VTSyncStoreLite& lite) -> StoreResult<void> {
            // The folder row goes first because the asset row refers to its ID; if it fails, the
            // asset is not written and the error is returned.
            if (auto folderDone = lite.upsertFolder(row); !folderDone) return folderDone;
            return lite.upsertAsset(asset);
        });
        EXPECT_TRUE(done);
        return asset.assetID;
    }

    // A local copy holding previews of the given assets (asset ID → original's name).
    SharedFolderEntry addCopy(const std::string& zoneName, const std::string& ownerName,
                              const std::map<UUID, std::string>& photos, bool fromDevice, bool canEdit) {
        SharedFolderEntry entry;
        entry.folderID = UUID::random();
        entry.zoneName = zoneName;
        entry.ownerName = ownerName;
        entry.directoryName = "Trip";
        entry.displayName = "Trip";
        entry.displayPath = "/Trip";
        entry.rootName = "Trip";
        entry.canEdit = canEdit;
        entry.permissionKnown = true;
        if (fromDevice) {
            entry.deviceID = "DEV1";
            entry.deviceName = "Studio";
        }
        for (const auto& [id, name] : photos) {
            SharedFolderAssetEntry asset;
            asset.fileName = name;
            // The copy holds a preview under the original's stem: "IMG_1.CR3" is kept as fileName,
            // while the file on disk is "IMG_1.heic".
            asset.localName = fs::path(name).stem().string() + ".heic";
            entry.assets[id.string()] = asset;
            writeFile(entry.localDirectory(participants->roots()) / asset.localName, "preview");
        }
        // The catalogue is changed on the participants' own work queue, so the change cannot
        // interleave with the service's work there. It is loaded first so that saving keeps the
        // entries already on disk.
        participants->work()->sync([&] {
            participants->loadCatalog();
            participants->catalog().folders.push_back(entry);
            participants->saveCatalog();
        });
        return entry;
    }
    fs::path copyDirectory(const SharedFolderEntry& entry) const { return entry.localDirectory(participants->roots()); }

    // What library sync would hand over for this zone since the last call.
    // Without `settleAfter` it returns once library sync's router has handed the records on.
    void deliver(cloud::DatabaseScope scope, const cloud::ZoneID& zone, bool settleAfter = true) {
        auto database = container->database(scope);
        // Change tokens are kept per scope and zone: scope value 2 with zone VantrelLibrary gives
        // the key "2/VantrelLibrary".
        const std::string key = std::to_string(static_cast<int>(scope)) + "/" + zone.zoneName;
        std::optional<cloud::ChangeToken> token;
        if (tokens.count(key)) token = tokens[key];
        auto changes = database->fetchZoneChangesBlocking(zone, token);
        // A failed fetch leaves the old token in place, so the next call asks for the same changes
        // again. Nothing is handed on and settle() is not called.
        if (!changes) return;
        tokens[key] = changes->token;
        std::vector<cloud::RecordID> deleted;
        for (const auto& [id, type] : changes->deleted) deleted.push_back(id);
        // The router's services are process-wide: this device's exchange takes what it hands on.
        XMPSyncApplier::updateHooks([this](XMPSyncApplierHooks& hooks) {
            // The hooks are set anew on each delivery, because another device in the same process
            // may have set its own since. They look up `exchange` when called, so records go to
            // the one makeExchange() made last.
            hooks.receiveOriginals = [this](const XMPSyncApplierHooks::Records& records, cloud::DatabaseScope from) {
                exchange->receive(records, static_cast<int>(from));
            };
            hooks.handleDeletedOriginalRequests = [this](const XMPSyncApplierHooks::RecordIDs& ids) {
                exchange->handleDeletedRequests(ids);
            };
        });
        if (!changes->changed.empty()) router->apply(changes->changed, scope);
        if (!deleted.empty()) router->applyDeletions(deleted, scope);
        if (settleAfter) settle();
    }
    void settle() {
        exchange->waitUntilIdle();
        exchange->waitUntilIdle();
        // The queue is serial, so this empty block runs only after everything queued before it,
        // such as callbacks the exchange posted while working.
        main->sync([] {});
    }

    std::vector<std::string> loggedContaining(const std::string& text) {
        std::lock_guard guard(mutex);
        std::vector<std::string> out;
        for (const auto& line : lines)
            if (line.find(text) != std::string::npos) out.push_back(line);
        return out;
    }
    std::vector<std::string> logged() {
        std::lock_guard guard(mutex);
        return lines;
    }

    fs::path home;
    std::shared_ptr<platform::ManualClock> clock;
    std::shared_ptr<cloud::CloudBackend> backend;
    std::shared_ptr<HeldSaves> held;
    std::shared_ptr<cloud::Container> container;
    std::shared_ptr<SyncStore> store;
    std::shared_ptr<SharedFolderParticipantService> participants;
    platform::QueuePtr main;
    std::shared_ptr<OriginalRequestInbox> inbox;
    std::shared_ptr<OriginalExchangeService> exchange;
    std::shared_ptr<XMPSyncApplier> router;
    bool entitled = true;

private:
    // The services' log callbacks may run on their queues' threads while a test reads the log, so
    // writing and both reading methods take the mutex; the readers return copies.
    void record(const std::string& line) {
        std::lock_guard guard(mutex);
        lines.push_back(line);
    }
    std::mutex mutex;
    std::vector<std::string> lines;
    std::map<std::string, cloud::ChangeToken> tokens;
    std::map<std::string, UUID> folderIDs;
};

}  // namespace vt::test
