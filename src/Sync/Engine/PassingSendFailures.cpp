// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Engine/PassingSendFailures.h"

#include <algorithm>

namespace vt {

// Remembers failed sends by engine and by record or zone, each with a text and a rising number, so
// that the newest one still pending can be shown. Noting adds or overwrites an entry, a successful
// send removes it, and standing() compares the rest with the running engines' queues and drops
// what no longer waits there. One mutex guards both maps and the counter.
std::string PassingSendFailures::message(const cloud::CloudError& error) {
    return "Upload failed, trying again: " + error.text();
}

void PassingSendFailures::noteRecord(const cloud::SyncEngine& engine, const cloud::RecordID& id, const cloud::CloudError& error) {
    std::lock_guard guard(mutex_);
    // The engine's address serves only as a key and is not followed, so an entry may outlive its
    // engine. A repeated failure replaces the text and takes a higher number.
    records_[{&engine, id}] = Entry{message(error), ++next_};
}

void PassingSendFailures::noteZone(const cloud::SyncEngine& engine, const cloud::ZoneID& zone, const cloud::CloudError& error) {
    std::lock_guard guard(mutex_);
    zones_[{&engine, zone}] = Entry{message(error), ++next_};
}

void PassingSendFailures::recordSent(const cloud::SyncEngine& engine, const cloud::RecordID& id) {
    std::lock_guard guard(mutex_);
    records_.erase({&engine, id});
}

void PassingSendFailures::zoneSent(const cloud::SyncEngine& engine, const cloud::ZoneID& zone) {
    std::lock_guard guard(mutex_);
    zones_.erase({&engine, zone});
}

std::optional<std::string> PassingSendFailures::standing(const std::vector<std::shared_ptr<cloud::SyncEngine>>& running) {
    std::map<RecordKey, Entry> records;
    std::map<ZoneKey, Entry> zones;
    {
        std::lock_guard guard(mutex_);
        records = records_;
        zones = zones_;
    }
    // The engines' states are read without the lock: they take locks of their own.
    auto engineOf = [&](const cloud::SyncEngine* key) -> cloud::SyncEngine* {
        // Null means the key's engine is not among those running; its entries then count as gone.
        for (const auto& engine : running)
            if (engine.get() == key) return engine.get();
        return nullptr;
    };
    std::vector<RecordKey> goneRecords;
    std::vector<ZoneKey> goneZones;
    const Entry* latest = nullptr;
    auto keep = [&](const Entry& entry) {
        // Records and zones draw from one counter, so their numbers compare directly: with record
        // 4 and zone 6 both pending, the zone's text wins.
        if (!latest || latest->order < entry.order) latest = &entry;
    };
    for (const auto& [key, entry] : records) {
        cloud::SyncEngine* engine = engineOf(key.first);
        const auto pending = engine ? engine->state().pendingRecordZoneChanges() : std::vector<cloud::PendingRecordZoneChange>{};
        const bool held = std::any_of(pending.begin(), pending.end(), [&](const auto& c) { return c.recordID == key.second; });
        if (held) keep(entry);
        else goneRecords.push_back(key);
    }
    for (const auto& [key, entry] : zones) {
        cloud::SyncEngine* engine = engineOf(key.first);
        const auto pending = engine ? engine->state().pendingDatabaseChanges() : std::vector<cloud::PendingDatabaseChange>{};
        const bool held = std::any_of(pending.begin(), pending.end(), [&](const auto& c) { return c.zoneID() == key.second; });
        if (held) keep(entry);
        else goneZones.push_back(key);
    }
    std::optional<std::string> text = latest ? std::optional(latest->text) : std::nullopt;
    std::lock_guard guard(mutex_);
    // Only what was read above goes: a failure noted meanwhile is newer than that look.
    for (const auto& key : goneRecords)
        if (auto it = records_.find(key); it != records_.end() && it->second.order == records.at(key).order) records_.erase(it);
    for (const auto& key : goneZones)
        if (auto it = zones_.find(key); it != zones_.end() && it->second.order == zones.at(key).order) zones_.erase(it);
    return text;
}

void PassingSendFailures::forget() {
    std::lock_guard guard(mutex_);
    records_.clear();
    zones_.clear();
}

}  // namespace vt
