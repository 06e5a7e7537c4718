// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Sync/StateSerialization.h"
#include "Platform/Dispatch/DispatchQueue.h"

#include <cstdint>
#include <functional>
#include <list>
#include <unordered_map>
#include <map>
#include <set>
#include <mutex>
#include <vector>

namespace vt::cloud {

class SyncEngine;

// A sync engine's pending changes and change tokens, safe to use from any thread. A later
// change of one record or zone replaces the earlier one. Every change of the state is told
// to the engine, which persists it through a state update and schedules a send.
class SyncEngineState {
public:
    std::vector<PendingRecordZoneChange> pendingRecordZoneChanges() const;
    std::size_t pendingRecordZoneChangeCount() const;
    void addPendingRecordZoneChanges(const std::vector<PendingRecordZoneChange>& changes);
    void removePendingRecordZoneChanges(const std::vector<PendingRecordZoneChange>& changes);

    std::vector<PendingDatabaseChange> pendingDatabaseChanges() const;
    void addPendingDatabaseChanges(const std::vector<PendingDatabaseChange>& changes);
    void removePendingDatabaseChanges(const std::vector<PendingDatabaseChange>& changes);

    StateSerialization serialization() const;

    // Forgets the change tokens only, so the next fetch reads every zone from the start
    // again; pending changes stay. Call it on the engine's queue, between two fetches.
    void forgetChangeTokens();

private:
    friend class SyncEngine;
    // What a change of the state means to the engine.
    enum class Change { persisted, pendingAdded };
    // Each pending entry carries the generation of its last addition, so that a send only
    // removes what it sent, not a newer addition of the same change made meanwhile.
    template <class T>
    struct Entry {
        T change;
        std::uint64_t generation;
    };

    explicit SyncEngineState(const StateSerialization::Contents& contents);
    void setChangeHandler(std::function<void(Change)> handler);
    void notify(Change change) const;
    bool addRecordLocked(const PendingRecordZoneChange& change, std::uint64_t generation);
    bool removeRecordLocked(const PendingRecordZoneChange& change, std::optional<std::uint64_t> upTo);
    bool addZoneLocked(const PendingDatabaseChange& change, std::uint64_t generation);
    bool removeZoneLocked(const PendingDatabaseChange& change, std::optional<std::uint64_t> upTo);

    // Engine use.
    std::optional<std::string> userRecordName() const;
    void setUserRecordName(std::optional<std::string> user);
    std::optional<ChangeToken> databaseToken() const;
    void setDatabaseToken(std::optional<ChangeToken> token);
    std::optional<ChangeToken> zoneToken(const ZoneID& zone) const;
    void setZoneToken(const ZoneID& zone, std::optional<ChangeToken> token);
    // Forgets the tokens and pending changes (another account's data means nothing here).
    void reset(std::optional<std::string> user);
    // The generation of the latest addition so far.
    std::uint64_t generation() const;
    // Removes the change when it was not added again after generation `upTo`.
    void removeSent(const PendingRecordZoneChange& change, std::uint64_t upTo);
    void removeSent(const PendingDatabaseChange& change, std::uint64_t upTo);

    // While a send runs, the changes it already tried are not offered again on the engine's
    // queue, so failures that stay pending never hide the changes behind them.
    void beginSendPass(const platform::DispatchQueue* queue);
    void markAttempted(const PendingRecordZoneChange& change);
    void endSendPass();

    mutable std::mutex mutex_;
    const platform::DispatchQueue* passQueue_ = nullptr;
    std::set<std::pair<int, RecordID>> attempted_;
    StateSerialization::Contents contents_;  // without the pending lists, kept below
    // In order of addition, with an index by record ID (one pending change per record).
    using RecordEntries = std::list<Entry<PendingRecordZoneChange>>;
    RecordEntries records_;
    std::unordered_map<RecordID, RecordEntries::iterator> recordIndex_;
    std::vector<Entry<PendingDatabaseChange>> zones_;
    std::uint64_t nextGeneration_ = 1;
    std::function<void(Change)> onChange_;
};

}  // namespace vt::cloud
