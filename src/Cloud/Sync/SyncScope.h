// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Sync/PendingChange.h"

#include <set>

namespace vt::cloud {

// Which zones or records one send or fetch covers.
class SyncScope {
public:
    enum class Kind { all, zoneIDs, excludedZoneIDs, recordIDs };

    static SyncScope all() { return SyncScope(); }
    static SyncScope zoneIDs(std::set<ZoneID> zones);
    static SyncScope excludedZoneIDs(std::set<ZoneID> zones);
    // Sends only: these records (and, for zone changes, their zones).
    static SyncScope recordIDs(std::set<RecordID> records);

    Kind kind() const { return kind_; }
    const std::set<ZoneID>& zones() const { return zones_; }
    const std::set<RecordID>& records() const { return records_; }

    bool contains(const ZoneID& zone) const;
    bool contains(const RecordID& record) const;
    bool contains(const PendingRecordZoneChange& change) const { return contains(change.recordID); }
    bool contains(const PendingDatabaseChange& change) const { return contains(change.zoneID()); }

private:
    Kind kind_ = Kind::all;
    std::set<ZoneID> zones_;
    std::set<RecordID> records_;
};

}  // namespace vt::cloud
