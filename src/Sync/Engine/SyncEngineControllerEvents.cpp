// SPDX-License-Identifier: GPL-3.0-or-later
// What the engines report: state updates, account changes, fetched changes, sent records
// and the sorting of refused saves by their error code.
#include "Sync/Engine/SyncEngineController.h"

#include "Sync/Engine/LibraryBootstrap.h"
#include "Sync/Store/SyncStore.h"
#include "Utils/Logging/Log.h"
#include "VTLibraryKit/VTAssetID.h"

namespace vt {

using cloud::ErrorCode;
using cloud::PendingRecordZoneChange;
namespace ev = cloud::sync_event;

namespace {

// Sorts the events of both engines and brings staging, store, downstream and status reports in
// line with them. handleEvent dispatches through Overloaded, which merges one lambda per event
// type into a single visitor. Fetched records go to the store and the applier; a saved record
// clears its staged value by the stamp noted when it was sent; a refused one is retried, settled
// against the server's copy or dropped, depending on the error code. State behind lock_ is shared
// by both engines' queues, so the lock is held briefly and released before callbacks, the engine
// or the applier are called.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
// Deduces the base types from the lambdas listed in handleEvent, whose types have no names that
// could be written as template arguments.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

void SyncEngineController::handleEvent(const cloud::SyncEngineEvent& event, cloud::SyncEngine& engine) {
    const cloud::DatabaseScope scope = engine.database()->databaseScope();
    // Each engine keeps its state under its own key, so the change tokens of one database never
    // overwrite those of the other.
    const std::string stateKey = scope == cloud::DatabaseScope::sharedScope ? sharedEngineStateKey : engineStateKey;
    // There is no catch-all lambda: an event type added to the variant fails to compile until it
    // is handled here, which is why even the ignored events have an empty one.
    std::visit(Overloaded{
                   [&](const ev::StateUpdate& e) { persistStateSerialization(e.stateSerialization, stateKey); },
                   [&](const ev::AccountChange& e) { handleAccountChange(e, engine); },
                   [&](const ev::FetchedDatabaseChanges& e) {
                       for (const auto& deletion : e.deletions) {
                           VT_BLOG("☁️ Sync: zone removed " + deletion.zoneID.zoneName + " (" +
                                   cloud::describe(deletion.reason) + ")");
                           // A zone removed from the private database is only logged; the callback
                           // is for shared folders.
                           if (scope == cloud::DatabaseScope::sharedScope && onSharedZoneRemoved)
                               onSharedZoneRemoved(deletion.zoneID);
                       }
                   },
                   [&](const ev::FetchedRecordZoneChanges& e) {
                       std::vector<cloud::RecordID> deletions;
                       deletions.reserve(e.deletions.size());
                       for (const auto& d : e.deletions) deletions.push_back(d.recordID);
                       handleFetchedChanges(e.modifications, deletions, scope);
                   },
                   [&](const ev::SentDatabaseChanges& e) {
                       for (const auto& zone : e.savedZones) passingFailures_.zoneSent(engine, zone.zoneID);
                       // Holds the last passing error of the event, so several failed zones lead
                       // to one status report instead of one each. Failures that are not transient
                       // are logged and go no further.
                       std::optional<cloud::CloudError> passing;
                       for (const auto& [zone, error] : e.failedZoneSaves) {
                           VT_BLOG("☁️ Sync: making the zone failed (" + zone.zoneID.zoneName + ") — " + error.text());
                           if (!cloud::SyncEngine::isTransient(error)) continue;
                           passingFailures_.noteZone(engine, zone.zoneID, error);
                           passing = error;
                       }
                       if (passing) report(Activity::failed(PassingSendFailures::message(*passing)));
                   },
                   [&](const ev::SentRecordZoneChanges& e) { handleSentRecordZoneChanges(e, engine); },
                   [&](const ev::WillFetchChanges&) { report(Activity::fetching()); },
                   [&](const ev::WillFetchRecordZoneChanges&) {},
                   [&](const ev::DidFetchRecordZoneChanges&) {},
                   [&](const ev::DidFetchChanges&) { markSyncCompleted(); },
                   [&](const ev::DidSendChanges&) { markSyncCompleted(); },
                   [&](const ev::WillSendChanges&) { report(Activity::sending(pendingChangeCount())); },
               },
               event);
}

// Runs after a fetch as well as after a send. The date moves forward even when a failure is still
// standing; only the idle report is withheld then.
void SyncEngineController::markSyncCompleted() {
    std::optional<Date> last;
    std::uint64_t epoch = 0;
    {
        // Date and epoch are read under one lock, so a report never pairs the date of one account
        // with the epoch of another if forgetAccount runs at the same time.
        std::lock_guard guard(lock_);
        lastSyncDate_ = platform::Clock::current().now();
        last = lastSyncDate_;
        epoch = accountEpoch_;
    }
    // A change that failed for a passing reason and waits for its retry is not done: the
    // failure stays shown until it goes through.
    const Engines running = engines();
    if (auto standing = passingFailures_.standing({running.privateEngine, running.sharedEngine})) {
        report(Activity::failed(*standing));
        return;
    }
    report(Activity::idle(last, epoch));
}

void SyncEngineController::persistStateSerialization(const cloud::StateSerialization& state, const std::string& key) {
    const std::string& json = state.json();
    Bytes bytes(json.begin(), json.end());
    // The job may run after this call has returned, so it owns its bytes and its key instead of
    // referring to the event's state.
    store_->performAsync([bytes = std::move(bytes), key](VTSyncStoreLite& lite) { return lite.setMetaValue(bytes, key); });
}

void SyncEngineController::handleAccountChange(const ev::AccountChange& change, cloud::SyncEngine& engine) {
    using Type = ev::AccountChange::ChangeType;
    // A sign-in changes nothing here: staged values and folder zones stay as they are. Every other
    // change type goes through the full reset below.
    if (change.changeType == Type::signIn) {
        VT_BLOG("☁️ Sync: signed in to the cloud store");
        return;
    }
    // Both engines see the same change, each on its own queue: the first to take the engines
    // resets everything; the other, no longer running, has nothing left to do.
    std::optional<Engines> taken = takeEngines(&engine);
    if (!taken) return;
    VT_BLOG(change.changeType == Type::signOut ? "☁️ Sync: signed out of the cloud store — resetting the local state"
                                               : "☁️ Sync: account changed — resetting the local state");
    // The engines are taken out before anything is cleared, so the queue that lost the race
    // returns above and cannot wipe values staged after the reset. The callback and the waiting
    // report come last, when the old account's staged values and folder zones are already gone.
    staging_->reset();
    {
        std::lock_guard guard(lock_);
        folderZoneNames_.clear();
    }
    finishStop(std::move(*taken));
    if (onAccountSignedOut) onAccountSignedOut();
    report(Activity::waitingForAccount());
}

void SyncEngineController::handleFetchedChanges(const std::vector<cloud::Record>& records,
                                                const std::vector<cloud::RecordID>& deletions, cloud::DatabaseScope scope) {
    fetchTally_.add(records);
    // Change tags are noted only for photo records outside the shared database, and before the
    // applier is looked up, so they reach the store even when no applier is installed. An empty
    // tag is passed on as no tag.
    if (scope != cloud::DatabaseScope::sharedScope) {
        for (const auto& record : records) {
            auto assetID = VTAssetID::parseAssetRecordName(record.recordID().recordName);
            if (!assetID) continue;
            std::optional<std::string> tag;
            if (!record.recordChangeTag().empty()) tag = record.recordChangeTag();
            store_->performAsync([tag, id = *assetID](VTSyncStoreLite& lite) { return lite.setRecordChangeTag(tag, id); });
        }
    }
    if (records.empty() && deletions.empty()) return;
    // The weak pointer is locked once and the result kept for both calls below, so the applier
    // cannot go away between the records and the deletions.
    auto applier = downstream.lock();
    if (!applier) {
        VT_BLOG("☁️ Sync: received " + std::to_string(records.size()) + " records and " + std::to_string(deletions.size()) +
                " deletions (no applier installed)");
        return;
    }
    // Records pass through the bootstrap, which may hold photo records during a first sync;
    // deletions go straight to the applier, after the records of the same event.
    bootstrap()->admit(records, scope, applier);
    applier->applyDeletions(deletions, scope);
}

// Successes are worked through before failures, and each clears the record's standing passing
// failure first. That way a change that finally went through no longer keeps markSyncCompleted
// from reporting idle.
void SyncEngineController::handleSentRecordZoneChanges(const ev::SentRecordZoneChanges& sent, cloud::SyncEngine& engine) {
    for (const auto& record : sent.savedRecords) {
        passingFailures_.recordSent(engine, record.recordID());
        handleSavedRecord(record, engine);
    }
    for (const auto& id : sent.deletedRecordIDs) {
        // A deleted record has no further use for the server copy kept from an earlier conflict; a
        // later save under the same name must not start from it.
        passingFailures_.recordSent(engine, id);
        std::lock_guard guard(lock_);
        conflictBases_.remove(id);
    }
    // The engine retries a passing failure by itself; the user still hears that the send failed.
    std::optional<cloud::CloudError> passing;
    auto notePassing = [&](const cloud::RecordID& id, const cloud::CloudError& error) {
        if (!cloud::SyncEngine::isTransient(error)) return;
        passingFailures_.noteRecord(engine, id, error);
        passing = error;
    };
    // The failure is noted before the refusal is handled. The passing message is reported after
    // both loops, so it is the last status shown even if a refusal in the same event reported
    // something of its own.
    for (const auto& [record, error] : sent.failedRecordSaves) {
        notePassing(record.recordID(), error);
        handleFailedRecordSave(record, error, engine);
    }
    // A failed deletion touches neither staging nor the pending list here; a transient one is only
    // noted, so that the sync is not reported done.
    for (const auto& [id, error] : sent.failedRecordDeletes) {
        VT_BLOG("☁️ Sync: deletion failed (" + id.recordName + ") — " + error.text());
        notePassing(id, error);
    }
    if (passing) report(Activity::failed(PassingSendFailures::message(*passing)));
}

// Settles a save in three steps: take the stamp of the value that was sent, clear that value, then
// either finish or queue the newer one. Say the value with stamp 5 went out and stamp 6 was staged
// before the answer came: the removal with 5 is refused, value 6 stays, and the save is queued
// again on top of the record just saved.
void SyncEngineController::handleSavedRecord(const cloud::Record& record, cloud::SyncEngine& engine) {
    using Kind = SyncStagingTable::Kind;
    const cloud::RecordID& id = record.recordID();
    std::optional<std::uint64_t> sent;
    {
        std::lock_guard guard(lock_);
        if (auto it = sentStamps_.find(id); it != sentStamps_.end()) {
            // The stamp is used up by the save it belongs to; left behind, it could be taken for
            // the stamp of a later one.
            sent = it->second;
            sentStamps_.erase(it);
        }
    }
    // Clears the staged value unless a newer one arrived while the saved one was in flight.
    auto clearStaged = [&](Kind kind, const UUID& uuid) {
        // Without a noted stamp there is nothing to compare, so the staged value is removed
        // whatever its age and the save counts as finished.
        if (sent) return staging_->removeUnlessRestaged(kind, uuid, *sent);
        removeStaged(kind, uuid);
        return true;
    };
    const std::string& name = id.recordName;
    // Each parse runs only if the earlier ones found nothing, so at most one of the four IDs is
    // set. With none set, cleared stays true and only the conflict base and the retry count are
    // dropped.
    const auto assetID = VTAssetID::parseAssetRecordName(name);
    const auto proxyID = assetID ? std::nullopt : VTAssetID::parseProxyRecordName(name);
    const auto historyID = assetID || proxyID ? std::nullopt : VTAssetID::parseHistoryRecordName(name);
    const auto folderID = assetID || proxyID || historyID ? std::nullopt : VTAssetID::parseFolderRecordName(name);
    bool cleared = true;
    if (assetID) cleared = clearStaged(Kind::asset, *assetID);
    else if (proxyID) cleared = clearStaged(Kind::proxy, *proxyID);
    else if (historyID) cleared = clearStaged(Kind::history, *historyID);
    else if (folderID) cleared = clearStaged(Kind::folder, *folderID);
    if (!cleared) {
        // The newer value goes out on the record just saved, so it carries its change tag;
        // the core hears of the photo once that value is saved.
        {
            std::lock_guard guard(lock_);
            // The base has to be stored before the save is queued again, because the engine may
            // call recordToSave on its own queue as soon as the change is pending.
            conflictBases_.store(record);
            retryBudget_.forget(id);
        }
        engine.state().addPendingRecordZoneChanges({PendingRecordZoneChange::saveRecord(id)});
        return;
    }
    {
        // The record is settled: the base has served its purpose, and a later refusal starts with
        // a full retry budget.
        std::lock_guard guard(lock_);
        conflictBases_.remove(id);
        retryBudget_.forget(id);
    }
    // The callbacks come after all bookkeeping, so one that queues the same record again finds no
    // leftover base or stamp. A saved history record has no callback.
    if (assetID) {
        std::optional<std::string> tag;
        if (!record.recordChangeTag().empty()) tag = record.recordChangeTag();
        // When the photo's sidecar document reached the server: an equally dated one another
        // computer saved before it is older.
        if (const auto savedAt = record.modificationDate())
            store_->performAsync([id = *assetID, at = *savedAt](VTSyncStoreLite& lite) {
                return lite.setDocumentReachedServer(id, at);
            });
        if (onAssetSaved) onAssetSaved(*assetID, tag);
    } else if (proxyID) {
        if (onProxySaved) onProxySaved(*proxyID);
    } else if (folderID) {
        if (onFolderSaved) onFolderSaved(*folderID);
    }
}

// Removes the value whatever its stamp, unlike removeUnlessRestaged; it is meant for the case
// where no stamp is known.
void SyncEngineController::removeStaged(SyncStagingTable::Kind kind, const UUID& id) {
    switch (kind) {
    case SyncStagingTable::Kind::asset: staging_->removeAsset(id); break;
    case SyncStagingTable::Kind::folder: staging_->removeFolder(id); break;
    case SyncStagingTable::Kind::proxy: staging_->removeProxy(id); break;
    case SyncStagingTable::Kind::history: staging_->removeHistory(id); break;
    }
}

// Tells whether a repeated save would still find something to send. A name of no known kind counts
// as not staged.
bool SyncEngineController::isStaged(const cloud::RecordID& id) const {
    const std::string& name = id.recordName;
    if (auto assetID = VTAssetID::parseAssetRecordName(name)) return staging_->asset(*assetID).has_value();
    if (auto proxyID = VTAssetID::parseProxyRecordName(name)) return staging_->proxy(*proxyID).has_value();
    if (auto historyID = VTAssetID::parseHistoryRecordName(name)) return staging_->history(*historyID).has_value();
    if (auto folderID = VTAssetID::parseFolderRecordName(name)) return staging_->folder(*folderID).has_value();
    return false;
}

void SyncEngineController::holdAutomaticSends(const cloud::SyncEngine& engine) {
    // Uses uptime rather than the date, so a changed system clock neither shortens nor stretches
    // the pause. A refusal at uptime 1000 s holds until 1900 s; another one at 1200 s moves that
    // to 2100 s.
    const auto until = platform::Clock::current().uptime() + quotaSendPause;
    std::lock_guard guard(lock_);
    sendHolds_[&engine] = until;
}

bool SyncEngineController::automaticSendsHeld(const cloud::SyncEngine& engine) const {
    std::lock_guard guard(lock_);
    auto it = sendHolds_.find(&engine);
    // An engine without an entry is not held, and the hold ends exactly at its time: with an end
    // of 1900 s, 1899 s is held and 1900 s is not. Expired entries stay in the map without effect.
    return it != sendHolds_.end() && platform::Clock::current().uptime() < it->second;
}

void SyncEngineController::dropFailedSave(const cloud::RecordID& id, const cloud::CloudError& error, cloud::SyncEngine& engine) {
    {
        std::lock_guard guard(lock_);
        retryBudget_.forget(id);
        sentStamps_.erase(id);
    }
    VT_BLOG("☁️ Sync: save failed (" + id.recordName + ") — " + error.text());
    // The pending save goes before the callbacks run; the other way round, a save queued by a
    // callback would be removed with it. Folder and history refusals have no callback and end with
    // the log line.
    engine.state().removePendingRecordZoneChanges({PendingRecordZoneChange::saveRecord(id)});
    if (auto assetID = VTAssetID::parseAssetRecordName(id.recordName)) {
        if (onAssetSaveFailed) onAssetSaveFailed(*assetID, error);
    } else if (auto proxyID = VTAssetID::parseProxyRecordName(id.recordName)) {
        if (onProxySaveFailed) onProxySaveFailed(*proxyID, error);
    }
}

// Each case either returns, having dealt with the refusal, or breaks out to dropFailedSave at the
// end. Final errors and used-up retry budgets therefore share one way out.
void SyncEngineController::handleFailedRecordSave(const cloud::Record& record, const cloud::CloudError& error,
                                                  cloud::SyncEngine& engine) {
    const cloud::RecordID& id = record.recordID();
    const auto save = PendingRecordZoneChange::saveRecord(id);
    switch (static_cast<ErrorCode>(error.code)) {
    // These codes return without spending the retry budget, so a long network outage cannot use up
    // the tries meant for quota and zone errors.
    case ErrorCode::networkUnavailable:
    case ErrorCode::networkFailure:
    case ErrorCode::serviceUnavailable:
    case ErrorCode::requestRateLimited:
    case ErrorCode::zoneBusy:
        // Passing trouble: the engine keeps the save and tries again by itself.
        return;

    case ErrorCode::serverRecordChanged: {
        // Without the server's record there is no change tag to save over and nothing to hand
        // downstream, so the save is given up.
        if (!error.serverRecord) {
            engine.state().removePendingRecordZoneChanges({save});
            // Nothing sends the staged value again: left in the table it would hold one of
            // the core's photo slots for good. The core forgets the send; the photo's store
            // bits stay, so a later pass sends it afresh.
            {
                std::lock_guard guard(lock_);
                retryBudget_.forget(id);
                sentStamps_.erase(id);
            }
            if (auto assetID = VTAssetID::parseAssetRecordName(id.recordName)) {
                staging_->removeAsset(*assetID);
                if (onAssetSaveFailed) onAssetSaveFailed(*assetID, error);
            } else if (auto proxyID = VTAssetID::parseProxyRecordName(id.recordName)) {
                staging_->removeProxy(*proxyID);
                if (onProxySaveFailed) onProxySaveFailed(*proxyID, error);
            } else if (auto historyID = VTAssetID::parseHistoryRecordName(id.recordName)) {
                staging_->removeHistory(*historyID);
            } else if (auto folderID = VTAssetID::parseFolderRecordName(id.recordName)) {
                staging_->removeFolder(*folderID);
            }
            return;
        }
        // From here photos and the other kinds part. A photo's staged value is discarded and the
        // applier decides; a folder, proxy or history record keeps its value, which recordToSave
        // then writes over the server's copy stored as its base.
        const cloud::Record& server = *error.serverRecord;
        const auto assetID = VTAssetID::parseAssetRecordName(id.recordName);
        {
            std::lock_guard guard(lock_);
            conflictBases_.store(server);
            if (assetID) retryBudget_.forget(id);
        }
        if (assetID) {
            // The staged value was built from the sidecar before the server's copy was known:
            // written over it, it could bring an older sidecar back. The server's copy goes
            // downstream instead, and once the applier has decided, it queues the photo
            // again, so the next record is built from the sidecar as it then stands.
            staging_->removeAsset(*assetID);
            // The old save has to go before the applier is called, since the applier may queue the
            // photo again and that new save must survive.
            engine.state().removePendingRecordZoneChanges({save});
        }
        // The lock is already released here: the applier may call back into the controller, and
        // lock_ cannot be taken twice by one thread.
        if (auto applier = downstream.lock()) {
            const cloud::DatabaseScope scope = engine.database()->databaseScope();
            if (assetID)
                applier->applyConflictRecord(server, scope);
            else
                applier->apply({server}, scope);
        }
        if (!assetID && isStaged(id)) engine.state().addPendingRecordZoneChanges({save});
        return;
    }

    case ErrorCode::quotaExceeded: {
        bool mayRetry;
        {
            std::lock_guard guard(lock_);
            // Each quota refusal spends one try of this record. Once spend says no, the break
            // leads to dropFailedSave, which also clears the count.
            mayRetry = retryBudget_.spend(id);
        }
        if (!mayRetry) break;
        VT_BLOG("☁️ Sync: cloud store quota used up — sending suspended");
        // The hold covers the whole engine, not just this record, because the quota stops its
        // other saves too.
        holdAutomaticSends(engine);
        report(Activity::failed(quotaExceededMessage));
        return;
    }

    case ErrorCode::zoneNotFound:
    case ErrorCode::userDeletedZone: {
        bool mayRetry;
        {
            std::lock_guard guard(lock_);
            mayRetry = retryBudget_.spend(id);
            // The zone's earlier creation request is forgotten before queueZoneCreation is called,
            // since that request no longer says anything about a zone the server reports as
            // missing.
            if (mayRetry) zoneCreationsQueued_.erase(id.zoneID);
        }
        if (!mayRetry) break;
        VT_BLOG("☁️ Sync: zone missing — making it again and trying again");
        // The zone is queued ahead of the record that needs it, and outside the lock taken above.
        queueZoneCreation(id.zoneID, engine);
        // A record deleted meanwhile has nothing staged and is not sent again.
        if (isStaged(id)) engine.state().addPendingRecordZoneChanges({save});
        return;
    }

    default: break;
    }
    // Reached by codes without a case of their own and by records whose retries are used up.
    dropFailedSave(id, error, engine);
}

}  // namespace vt
