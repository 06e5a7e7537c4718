// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cloud/Sync/SyncEngineState.h"

#include <algorithm>

namespace vt::cloud {

namespace {

// Keeps a sync engine's pending record and zone changes, change tokens and user name behind one
// mutex. Helpers ending in Locked don't take the mutex themselves; the public mutators take it,
// release it, and only then call notify(), which passes the news to the engine's handler. Each
// addition is stamped with a rising generation. A send notes generation(), hides what it has tried
// through markAttempted(), and removes finished changes with removeSent(), which spares additions
// stamped later. serialization() joins the tokens and both pending lists into one snapshot, from
// which the constructor can rebuild the state.
bool sameZoneChange(const PendingDatabaseChange& a, const PendingDatabaseChange& b) {
    return a.kind == b.kind && a.zoneID() == b.zoneID();
}

}  // namespace

// Replays the saved changes through the add helpers, so order is kept and a repeated record or
// zone collapses to one entry. No lock is needed because no other thread can hold the object yet,
// and nothing is notified.
SyncEngineState::SyncEngineState(const StateSerialization::Contents& contents) : contents_(contents) {
    // The live lists are records_ and zones_. Entries left in contents_ would be written twice by
    // serialization().
    contents_.pendingRecordZoneChanges.clear();
    contents_.pendingDatabaseChanges.clear();
    for (const auto& c : contents.pendingRecordZoneChanges) addRecordLocked(c, nextGeneration_++);
    for (const auto& c : contents.pendingDatabaseChanges) addZoneLocked(c, nextGeneration_++);
}

void SyncEngineState::setChangeHandler(std::function<void(Change)> handler) {
    std::lock_guard lock(mutex_);
    onChange_ = std::move(handler);
}

// Must be called without mutex_ held, since it locks that mutex itself.
void SyncEngineState::notify(Change change) const {
    std::function<void(Change)> handler;
    {
        std::lock_guard lock(mutex_);
        // The handler is copied under the lock but run outside it. std::mutex is not recursive, so
        // a handler that reads this state would otherwise deadlock.
        handler = onChange_;
    }
    if (handler) handler(change);
}

// A change replaces an earlier change of the same record: added again unchanged it keeps
// its place, otherwise the earlier one goes and the new one joins the end.
bool SyncEngineState::addRecordLocked(const PendingRecordZoneChange& change, std::uint64_t generation) {
    auto found = recordIndex_.find(change.recordID);
    if (found != recordIndex_.end()) {
        if (found->second->change == change) {
            // The newer stamp protects this entry from a send already under way. With upTo 5 and a
            // re-addition stamped 6, removeSent() leaves it pending.
            found->second->generation = generation;
            return false;
        }
        // The list entry goes first, because its iterator is read from the index entry erased
        // next.
        records_.erase(found->second);
        recordIndex_.erase(found);
    }
    records_.push_back({change, generation});
    // List iterators stay valid while other entries come and go, so the index can hold them and
    // removal needs no search.
    recordIndex_.emplace(change.recordID, std::prev(records_.end()));
    return true;
}

// Removes the entry only when the whole change matches, so asking to remove a save leaves a
// pending delete of that record alone. Without upTo the generation is ignored.
bool SyncEngineState::removeRecordLocked(const PendingRecordZoneChange& change, std::optional<std::uint64_t> upTo) {
    auto found = recordIndex_.find(change.recordID);
    if (found == recordIndex_.end() || !(found->second->change == change)) return false;
    if (upTo && found->second->generation > *upTo) return false;
    records_.erase(found->second);
    recordIndex_.erase(found);
    return true;
}

// Zones follow the same rule; there are few of them.
bool SyncEngineState::addZoneLocked(const PendingDatabaseChange& change, std::uint64_t generation) {
    // Matches on the zone alone, so a delete replaces a pending save of the same zone and the
    // reverse.
    auto it = std::find_if(zones_.begin(), zones_.end(), [&](const auto& e) { return e.change.zoneID() == change.zoneID(); });
    if (it != zones_.end() && it->change == change) {
        it->generation = generation;
        return false;
    }
    if (it != zones_.end()) zones_.erase(it);
    zones_.push_back({change, generation});
    return true;
}

bool SyncEngineState::removeZoneLocked(const PendingDatabaseChange& change, std::optional<std::uint64_t> upTo) {
    // Kind and zone ID must both match here, unlike in addZoneLocked().
    auto it = std::find_if(zones_.begin(), zones_.end(), [&](const auto& e) { return sameZoneChange(e.change, change); });
    if (it == zones_.end() || (upTo && it->generation > *upTo)) return false;
    zones_.erase(it);
    return true;
}

std::vector<PendingRecordZoneChange> SyncEngineState::pendingRecordZoneChanges() const {
    std::lock_guard lock(mutex_);
    std::vector<PendingRecordZoneChange> out;
    out.reserve(records_.size());
    // Attempted changes are hidden only from callers on the queue given to beginSendPass().
    // Callers elsewhere see the full list during a send.
    const bool hide = passQueue_ && passQueue_->isCurrent() && !attempted_.empty();
    for (const auto& e : records_)
        if (!hide || !attempted_.count({static_cast<int>(e.change.kind), e.change.recordID})) out.push_back(e.change);
    return out;
}

// Counts attempted changes too, so during a send it can exceed the size of the list returned on
// the engine's queue.
std::size_t SyncEngineState::pendingRecordZoneChangeCount() const {
    std::lock_guard lock(mutex_);
    return records_.size();
}

void SyncEngineState::addPendingRecordZoneChanges(const std::vector<PendingRecordZoneChange>& changes) {
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        // The add call stands before `|| changed` so that it runs for each item; the other way
        // round, the first success would skip the rest.
        for (const auto& c : changes) changed = addRecordLocked(c, nextGeneration_++) || changed;
    }
    // Sent after the lock is released, and before pendingAdded, so the handler hears about the
    // changed state before the request to send.
    if (changed) notify(Change::persisted);
    // Added again unchanged still asks for a send: a failed change goes out with the next one.
    if (!changes.empty()) notify(Change::pendingAdded);
}

void SyncEngineState::removePendingRecordZoneChanges(const std::vector<PendingRecordZoneChange>& changes) {
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        // A nullopt limit removes the change whatever its generation, even one added during a
        // send.
        for (const auto& c : changes) changed = removeRecordLocked(c, std::nullopt) || changed;
    }
    if (changed) notify(Change::persisted);
}

std::vector<PendingDatabaseChange> SyncEngineState::pendingDatabaseChanges() const {
    std::lock_guard lock(mutex_);
    std::vector<PendingDatabaseChange> out;
    for (const auto& e : zones_) out.push_back(e.change);
    return out;
}

void SyncEngineState::addPendingDatabaseChanges(const std::vector<PendingDatabaseChange>& changes) {
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        for (const auto& c : changes) changed = addZoneLocked(c, nextGeneration_++) || changed;
    }
    if (changed) notify(Change::persisted);
    if (!changes.empty()) notify(Change::pendingAdded);
}

void SyncEngineState::removePendingDatabaseChanges(const std::vector<PendingDatabaseChange>& changes) {
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        for (const auto& c : changes) changed = removeZoneLocked(c, std::nullopt) || changed;
    }
    if (changed) notify(Change::persisted);
}

// One lock covers tokens and pending changes, so the snapshot is consistent. Changes attempted in
// the current send are included. Generations are not saved; the constructor numbers the entries
// afresh.
StateSerialization SyncEngineState::serialization() const {
    std::lock_guard lock(mutex_);
    StateSerialization::Contents contents = contents_;
    contents.pendingRecordZoneChanges.reserve(records_.size());
    for (const auto& e : records_) contents.pendingRecordZoneChanges.push_back(e.change);
    for (const auto& e : zones_) contents.pendingDatabaseChanges.push_back(e.change);
    return StateSerialization(std::move(contents));
}

std::optional<std::string> SyncEngineState::userRecordName() const {
    std::lock_guard lock(mutex_);
    return contents_.userRecordName;
}

void SyncEngineState::setUserRecordName(std::optional<std::string> user) {
    {
        std::lock_guard lock(mutex_);
        // An equal value returns early, so the engine is not asked to persist an unchanged state.
        // The token setters do the same.
        if (contents_.userRecordName == user) return;
        contents_.userRecordName = std::move(user);
    }
    notify(Change::persisted);
}

std::optional<ChangeToken> SyncEngineState::databaseToken() const {
    std::lock_guard lock(mutex_);
    return contents_.databaseToken;
}

void SyncEngineState::setDatabaseToken(std::optional<ChangeToken> token) {
    {
        std::lock_guard lock(mutex_);
        if (contents_.databaseToken == token) return;
        contents_.databaseToken = std::move(token);
    }
    notify(Change::persisted);
}

std::optional<ChangeToken> SyncEngineState::zoneToken(const ZoneID& zone) const {
    std::lock_guard lock(mutex_);
    auto it = contents_.zoneTokens.find(zone);
    if (it == contents_.zoneTokens.end()) return std::nullopt;
    return it->second;
}

// An empty token erases the zone's entry, after which zoneToken() returns nullopt.
void SyncEngineState::setZoneToken(const ZoneID& zone, std::optional<ChangeToken> token) {
    {
        std::lock_guard lock(mutex_);
        auto it = contents_.zoneTokens.find(zone);
        if (!token) {
            if (it == contents_.zoneTokens.end()) return;
            contents_.zoneTokens.erase(it);
        } else {
            if (it != contents_.zoneTokens.end() && it->second == *token) return;
            contents_.zoneTokens[zone] = *token;
        }
    }
    notify(Change::persisted);
}

void SyncEngineState::forgetChangeTokens() {
    {
        std::lock_guard lock(mutex_);
        contents_.databaseToken.reset();
        contents_.zoneTokens.clear();
    }
    notify(Change::persisted);
}

// nextGeneration_ keeps counting across a reset. A send that noted 7 beforehand therefore cannot
// remove a change added afterwards as 8.
void SyncEngineState::reset(std::optional<std::string> user) {
    {
        std::lock_guard lock(mutex_);
        contents_ = StateSerialization::Contents{};
        contents_.userRecordName = std::move(user);
        records_.clear();
        // The index holds iterators into records_, so both must be cleared under the same lock.
        recordIndex_.clear();
        zones_.clear();
    }
    notify(Change::persisted);
}

// After three additions nextGeneration_ is 4 and this returns 3; before the first it returns 0.
// Read it before collecting the changes to send, so that later additions get a higher number.
std::uint64_t SyncEngineState::generation() const {
    std::lock_guard lock(mutex_);
    return nextGeneration_ - 1;
}

void SyncEngineState::removeSent(const PendingRecordZoneChange& change, std::uint64_t upTo) {
    {
        std::lock_guard lock(mutex_);
        // Nothing is notified when the change is already gone, was replaced, or was added again
        // after upTo.
        if (!removeRecordLocked(change, upTo)) return;
    }
    notify(Change::persisted);
}

void SyncEngineState::removeSent(const PendingDatabaseChange& change, std::uint64_t upTo) {
    {
        std::lock_guard lock(mutex_);
        if (!removeZoneLocked(change, upTo)) return;
    }
    notify(Change::persisted);
}

// Stores the queue pointer without owning it, so the queue must stay alive until endSendPass().
// Attempts from an earlier pass are dropped.
void SyncEngineState::beginSendPass(const platform::DispatchQueue* queue) {
    std::lock_guard lock(mutex_);
    passQueue_ = queue;
    attempted_.clear();
}

void SyncEngineState::markAttempted(const PendingRecordZoneChange& change) {
    std::lock_guard lock(mutex_);
    // The key is kind plus record ID: a delete added after an attempted save is still offered,
    // while the same kind added again stays hidden until the pass ends.
    attempted_.insert({static_cast<int>(change.kind), change.recordID});
}

void SyncEngineState::endSendPass() {
    std::lock_guard lock(mutex_);
    passQueue_ = nullptr;
    attempted_.clear();
}

}  // namespace vt::cloud
