// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cloud/Sync/SyncEngineState.h"

#include <algorithm>

namespace vt::cloud {

namespace {

// A change replaces any earlier change of the same ID: added again unchanged it keeps its
// place, otherwise the earlier one goes and the new one joins the end.
template <class Entries, class Change, class SameTarget>
bool addEntry(Entries& entries, const Change& change, std::uint64_t generation, SameTarget sameTarget) {
    auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return sameTarget(e.change, change); });
    if (it != entries.end() && it->change == change) {
        it->generation = generation;
        return false;
    }
    if (it != entries.end()) entries.erase(it);
    entries.push_back({change, generation});
    return true;
}

bool sameRecord(const PendingRecordZoneChange& a, const PendingRecordZoneChange& b) { return a.recordID == b.recordID; }
bool sameZone(const PendingDatabaseChange& a, const PendingDatabaseChange& b) { return a.zoneID() == b.zoneID(); }

}  // namespace

SyncEngineState::SyncEngineState(const StateSerialization::Contents& contents) : contents_(contents) {
    contents_.pendingRecordZoneChanges.clear();
    contents_.pendingDatabaseChanges.clear();
    for (const auto& c : contents.pendingRecordZoneChanges) addEntry(records_, c, nextGeneration_++, sameRecord);
    for (const auto& c : contents.pendingDatabaseChanges) addEntry(zones_, c, nextGeneration_++, sameZone);
}

void SyncEngineState::setChangeHandler(std::function<void(Change)> handler) {
    std::lock_guard lock(mutex_);
    onChange_ = std::move(handler);
}

void SyncEngineState::notify(Change change) const {
    std::function<void(Change)> handler;
    {
        std::lock_guard lock(mutex_);
        handler = onChange_;
    }
    if (handler) handler(change);
}

std::vector<PendingRecordZoneChange> SyncEngineState::pendingRecordZoneChanges() const {
    std::lock_guard lock(mutex_);
    std::vector<PendingRecordZoneChange> out;
    out.reserve(records_.size());
    const bool hide = passQueue_ && passQueue_->isCurrent();
    for (const auto& e : records_)
        if (!hide || !attempted_.count({static_cast<int>(e.change.kind), e.change.recordID})) out.push_back(e.change);
    return out;
}

std::size_t SyncEngineState::pendingRecordZoneChangeCount() const {
    std::lock_guard lock(mutex_);
    return records_.size();
}

void SyncEngineState::addPendingRecordZoneChanges(const std::vector<PendingRecordZoneChange>& changes) {
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        for (const auto& c : changes) changed = addEntry(records_, c, nextGeneration_++, sameRecord) || changed;
    }
    if (changed) notify(Change::persisted);
    // Added again unchanged still asks for a send: a failed change goes out with the next one.
    if (!changes.empty()) notify(Change::pendingAdded);
}

void SyncEngineState::removePendingRecordZoneChanges(const std::vector<PendingRecordZoneChange>& changes) {
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        for (const auto& c : changes) {
            auto it = std::find_if(records_.begin(), records_.end(), [&](const auto& e) { return e.change == c; });
            if (it == records_.end()) continue;
            records_.erase(it);
            changed = true;
        }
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
        for (const auto& c : changes) changed = addEntry(zones_, c, nextGeneration_++, sameZone) || changed;
    }
    if (changed) notify(Change::persisted);
    if (!changes.empty()) notify(Change::pendingAdded);
}

void SyncEngineState::removePendingDatabaseChanges(const std::vector<PendingDatabaseChange>& changes) {
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        for (const auto& c : changes) {
            auto it = std::find_if(zones_.begin(), zones_.end(), [&](const auto& e) { return e.change.kind == c.kind && sameZone(e.change, c); });
            if (it == zones_.end()) continue;
            zones_.erase(it);
            changed = true;
        }
    }
    if (changed) notify(Change::persisted);
}

StateSerialization SyncEngineState::serialization() const {
    std::lock_guard lock(mutex_);
    StateSerialization::Contents contents = contents_;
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

void SyncEngineState::reset(std::optional<std::string> user) {
    {
        std::lock_guard lock(mutex_);
        contents_ = StateSerialization::Contents{};
        contents_.userRecordName = std::move(user);
        records_.clear();
        zones_.clear();
    }
    notify(Change::persisted);
}

std::map<std::pair<int, RecordID>, std::uint64_t> SyncEngineState::recordGenerations() const {
    std::lock_guard lock(mutex_);
    std::map<std::pair<int, RecordID>, std::uint64_t> out;
    for (const auto& e : records_) out[{static_cast<int>(e.change.kind), e.change.recordID}] = e.generation;
    return out;
}

std::uint64_t SyncEngineState::generationOf(const PendingDatabaseChange& change) const {
    std::lock_guard lock(mutex_);
    for (const auto& e : zones_)
        if (e.change.kind == change.kind && sameZone(e.change, change)) return e.generation;
    return 0;
}

void SyncEngineState::removeSent(const PendingRecordZoneChange& change, std::uint64_t generation) {
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(records_.begin(), records_.end(), [&](const auto& e) { return e.change == change; });
        if (it == records_.end() || it->generation != generation) return;
        records_.erase(it);
    }
    notify(Change::persisted);
}

void SyncEngineState::removeSent(const PendingDatabaseChange& change, std::uint64_t generation) {
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(zones_.begin(), zones_.end(),
                               [&](const auto& e) { return e.change.kind == change.kind && sameZone(e.change, change); });
        if (it == zones_.end() || it->generation != generation) return;
        zones_.erase(it);
    }
    notify(Change::persisted);
}

void SyncEngineState::beginSendPass(const platform::DispatchQueue* queue) {
    std::lock_guard lock(mutex_);
    passQueue_ = queue;
    attempted_.clear();
}

void SyncEngineState::markAttempted(const PendingRecordZoneChange& change) {
    std::lock_guard lock(mutex_);
    attempted_.insert({static_cast<int>(change.kind), change.recordID});
}

void SyncEngineState::endSendPass() {
    std::lock_guard lock(mutex_);
    passQueue_ = nullptr;
    attempted_.clear();
}

}  // namespace vt::cloud
