// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cloud/Sync/SyncScope.h"

namespace vt::cloud {

// Builds the scopes and tests zones and records against them; an empty zoneIDs set covers nothing,
// an empty excludedZoneIDs set covers everything.
SyncScope SyncScope::zoneIDs(std::set<ZoneID> zones) {
    SyncScope s;
    s.kind_ = Kind::zoneIDs;
    s.zones_ = std::move(zones);
    return s;
}

SyncScope SyncScope::excludedZoneIDs(std::set<ZoneID> zones) {
    SyncScope s;
    s.kind_ = Kind::excludedZoneIDs;
    s.zones_ = std::move(zones);
    return s;
}

SyncScope SyncScope::recordIDs(std::set<RecordID> records) {
    SyncScope s;
    s.kind_ = Kind::recordIDs;
    s.records_ = std::move(records);
    return s;
}

bool SyncScope::contains(const ZoneID& zone) const {
    switch (kind_) {
    case Kind::all: return true;
    case Kind::zoneIDs: return zones_.count(zone) > 0;
    case Kind::excludedZoneIDs: return zones_.count(zone) == 0;
    case Kind::recordIDs:
        // A zone counts as covered once one listed record lies in it.
        for (const auto& r : records_)
            if (r.zoneID == zone) return true;
        return false;
    }
    return false;
}

bool SyncScope::contains(const RecordID& record) const {
    // Records are matched exactly here. Listing one record covers its zone, but not that zone's
    // other records.
    if (kind_ == Kind::recordIDs) return records_.count(record) > 0;
    return contains(record.zoneID);
}

}  // namespace vt::cloud
