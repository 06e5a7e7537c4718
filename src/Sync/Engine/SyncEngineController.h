// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Client/Container.h"
#include "Cloud/Sync/SyncEngine.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Foundation/Value.h"
#include "Sync/Downstream/SyncDownstreamApplying.h"
#include "Sync/Engine/ConflictBases.h"
#include "Sync/Engine/FetchOutcome.h"
#include "Sync/Engine/FetchTally.h"
#include "Sync/Engine/PassingSendFailures.h"
#include "Sync/Engine/SaveRetryBudget.h"
#include "Sync/Engine/SyncEngineActivity.h"
#include "Sync/Engine/SyncStagingTable.h"
#include "VTLibraryKit/Records/VTFileAsset.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace vt {

class LibraryBootstrap;
class SyncStore;

// The one object of library sync that talks to the sync engines: a private engine and a
// shared engine on the library container. It starts and stops them, keeps their state in
// the sync store between runs, decides in which zone a folder's records live, turns staged
// record values into records when an engine sends, and sorts what the engines report.
//
// start, fetchNow, sendNow and accountStatus block on the cloud: call them from a worker
// queue, never from the main queue. Everything else returns at once. The callbacks and the
// downstream are set once, right after creation, and are called from the engines' queues.
class SyncEngineController final : public cloud::SyncEngineDelegate,
                                   public std::enable_shared_from_this<SyncEngineController> {
public:
    using Activity = SyncEngineActivity;

    static constexpr const char* engineStateKey = "engineState";
    static constexpr const char* sharedEngineStateKey = "sharedEngineState";
    static constexpr const char* quotaExceededMessage = "Cloud storage full";
    // After a full quota an engine sends only when asked to, for this long.
    static constexpr std::chrono::seconds quotaSendPause{900};

    // The container exists only when the build carries the entitlement for it.
    SyncEngineController(std::shared_ptr<SyncStore> store, std::shared_ptr<SyncStagingTable> staging);
    // Over a given container (tests, tools); none stands for a build without the entitlement.
    SyncEngineController(std::shared_ptr<SyncStore> store, std::shared_ptr<SyncStagingTable> staging,
                         std::shared_ptr<cloud::Container> container);
    ~SyncEngineController() override;
    SyncEngineController(const SyncEngineController&) = delete;
    SyncEngineController& operator=(const SyncEngineController&) = delete;

    const std::shared_ptr<cloud::Container>& container() const { return container_; }
    const std::shared_ptr<SyncStagingTable>& staging() const { return staging_; }

    // Receiver of fetched records and deletions.
    std::weak_ptr<SyncDownstreamApplying> downstream;
    std::function<void(const Activity&)> onActivityChanged;
    std::function<void(const UUID& assetID, const std::optional<std::string>& changeTag)> onAssetSaved;
    std::function<void(const UUID& assetID, const cloud::CloudError& error)> onAssetSaveFailed;
    std::function<void(const UUID& folderID)> onFolderSaved;
    std::function<void(const UUID& assetID)> onProxySaved;
    std::function<void(const UUID& assetID, const cloud::CloudError& error)> onProxySaveFailed;
    // The engine asked for a photo record whose staged value is gone.
    std::function<void(const UUID& assetID)> onPayloadMissing;
    std::function<void()> onAccountSignedOut;
    // A zone of the shared database was deleted; the shared-folder participant service
    // removes its local copy.
    std::function<void(const cloud::ZoneID& zoneID)> onSharedZoneRemoved;

    // Where fetched photo records wait during a first sync; the process-wide hold unless set.
    void setBootstrap(std::shared_ptr<LibraryBootstrap> bootstrap);

    // Account status of the container as its raw value (1 available); 0 without a container.
    int accountStatus() const;
    Activity start();
    void stop();
    FetchOutcome fetchNow();
    // When the store owes a full fetch (a store an older build noted skipped records in),
    // forgets the private engine's change tokens and fetches; waits while no engine runs.
    void refetchIfOwed();
    // Fetches again, with only their documents' fields, the photo records the store marks
    // for a recheck (a photo with their content arrived here since they were skipped) and
    // hands them to the downstream; waits while no engine runs. Any thread.
    void recheckMissedRecords();
    // A recheck is queued or under way.
    bool isRecheckingMissedRecords() const { return rechecksUnderWay_.load() > 0; }
    // Everything fetched in this process, by the engines and by rechecks.
    const FetchTally& fetchTally() const { return fetchTally_; }
    void sendNow();
    // Record changes waiting in both engines (zone saves not counted).
    int pendingChangeCount() const;
    // True while the engines run.
    bool isRunning() const;

    // Folder zones: folders outside the library zone, by folder UUID.
    void setFolderZoneNames(std::map<UUID, std::string> names);
    void setFolderZone(const std::string& zoneName, const UUID& folderID);
    std::map<UUID, std::string> folderZoneNames() const;
    cloud::ZoneID zoneID(const UUID& folderID) const;
    static const cloud::ZoneID& libraryZoneID();
    static cloud::ZoneID proxyZoneID(const cloud::ZoneID& zone);

    void queueZoneCreation(const cloud::ZoneID& zoneID, cloud::SyncEngine& engine);
    // Drops every pending save and delete of the zone from both engines (zone migration).
    void dropPendingChanges(const cloud::ZoneID& zoneID);

    // Pending saves; the values come from the staging table when the engine sends.
    void queueFolderSave(const UUID& folderID);
    void queueAssetSave(const UUID& assetID, const UUID& folderID);
    void queueProxySave(const UUID& assetID, const UUID& folderID);
    void queueHistorySave(const UUID& assetID, const UUID& folderID);
    // Deletes the photo's three records; nothing staged for them is sent any more.
    void queueAssetDelete(const UUID& assetID, const UUID& folderID);
    void queueProxyDelete(const UUID& assetID, const UUID& folderID);

    // The record to send for a pending save, or nothing (the pending save is then dropped).
    std::optional<cloud::Record> recordToSave(const cloud::RecordID& id, cloud::SyncEngine& engine);
    static std::int64_t assetFileSize(const VTFileAsset& asset);
    // "999 KB", "2.5 MB": decimal units, always with a decimal point.
    static std::string formatByteCount(std::int64_t bytes);

    // Engine events.
    void handleEvent(const cloud::SyncEngineEvent& event, cloud::SyncEngine& engine) override;
    std::optional<cloud::RecordZoneChangeBatch> nextRecordZoneChangeBatch(const cloud::SendChangesContext& context,
                                                                          cloud::SyncEngine& engine) override;
    void persistStateSerialization(const cloud::StateSerialization& state, const std::string& key);
    void handleFetchedChanges(const std::vector<cloud::Record>& records, const std::vector<cloud::RecordID>& deletions,
                              cloud::DatabaseScope scope);
    void handleSavedRecord(const cloud::Record& record, cloud::SyncEngine& engine);
    void handleFailedRecordSave(const cloud::Record& record, const cloud::CloudError& error, cloud::SyncEngine& engine);

    // Inspection (status views, tests).
    std::shared_ptr<cloud::SyncEngine> privateEngine() const;
    std::shared_ptr<cloud::SyncEngine> sharedEngine() const;
    std::optional<Date> lastSyncDate() const;
    // Counts the accounts this controller synced for; idle reports carry it with their date.
    std::uint64_t accountEpoch() const;
    // Another account takes the place of the one synced so far: the last sync date goes, and
    // reports carry a new epoch from here on, which it returns. Any thread.
    std::uint64_t forgetAccount();
    std::size_t conflictBaseCount() const;
    std::optional<cloud::Record> conflictBase(const cloud::RecordID& id) const;

private:
    struct Engines {
        std::shared_ptr<cloud::SyncEngine> privateEngine;
        std::shared_ptr<cloud::SyncEngine> sharedEngine;
    };
    Engines engines() const;
    std::shared_ptr<cloud::SyncEngine> engineFor(const cloud::ZoneID& zone) const;
    // Takes both engines out and forgets the run's zones, bases and retries; with a reporter,
    // only while that engine is still one of them.
    std::optional<Engines> takeEngines(const cloud::SyncEngine* reporter);
    void finishStop(Engines taken);
    void report(const Activity& activity) const;
    std::optional<cloud::StateSerialization> loadEngineState(const std::string& key);
    void queueSave(const std::string& recordName, const cloud::ZoneID& zone);
    void handleAccountChange(const cloud::sync_event::AccountChange& change, cloud::SyncEngine& engine);
    void handleSentRecordZoneChanges(const cloud::sync_event::SentRecordZoneChanges& sent, cloud::SyncEngine& engine);
    void markSyncCompleted();
    // Handles a refusal that is final: logged, dropped, reported to the core.
    void dropFailedSave(const cloud::RecordID& id, const cloud::CloudError& error, cloud::SyncEngine& engine);
    bool isStaged(const cloud::RecordID& id) const;
    void removeStaged(SyncStagingTable::Kind kind, const UUID& id);
    void holdAutomaticSends(const cloud::SyncEngine& engine);
    bool automaticSendsHeld(const cloud::SyncEngine& engine) const;
    std::shared_ptr<LibraryBootstrap> bootstrap() const;
    // On the private engine's queue.
    void runMissedRecheck(cloud::SyncEngine& engine);

    std::shared_ptr<cloud::Container> container_;
    std::shared_ptr<SyncStagingTable> staging_;
    std::shared_ptr<SyncStore> store_;

    mutable std::mutex lock_;
    std::shared_ptr<cloud::SyncEngine> privateEngine_;
    std::shared_ptr<cloud::SyncEngine> sharedEngine_;
    std::optional<Date> lastSyncDate_;
    std::uint64_t accountEpoch_ = 0;
    std::set<cloud::ZoneID> zoneCreationsQueued_;
    std::map<UUID, std::string> folderZoneNames_;
    ConflictBases conflictBases_;
    // Stamp of the staged value each record provider call sent (see SyncStagingTable).
    std::unordered_map<cloud::RecordID, std::uint64_t> sentStamps_;
    SaveRetryBudget retryBudget_;
    std::map<const cloud::SyncEngine*, std::chrono::steady_clock::time_point> sendHolds_;
    // Changes the engines retry by themselves; while one waits, no sync is reported done.
    PassingSendFailures passingFailures_;
    std::shared_ptr<LibraryBootstrap> bootstrap_;
    FetchTally fetchTally_;
    std::atomic<int> rechecksUnderWay_ = 0;
};

}  // namespace vt
