// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Values/RecordID.h"
#include "Cloud/Values/RecordZone.h"

namespace vt::cloud {

// A record change the sync engine still has to send. The engine only knows the ID: the
// record itself is asked of the delegate when a batch is built.
struct PendingRecordZoneChange {
    enum class Kind { saveRecord, deleteRecord };
    Kind kind = Kind::saveRecord;
    RecordID recordID;

    static PendingRecordZoneChange saveRecord(RecordID id) { return {Kind::saveRecord, std::move(id)}; }
    static PendingRecordZoneChange deleteRecord(RecordID id) { return {Kind::deleteRecord, std::move(id)}; }
    bool operator==(const PendingRecordZoneChange&) const = default;
};

// A zone the sync engine still has to create or delete.
struct PendingDatabaseChange {
    enum class Kind { saveZone, deleteZone };
    Kind kind = Kind::saveZone;
    RecordZone zone;  // only its ID for a delete

    static PendingDatabaseChange saveZone(RecordZone zone) { return {Kind::saveZone, std::move(zone)}; }
    static PendingDatabaseChange deleteZone(ZoneID id) { return {Kind::deleteZone, RecordZone(std::move(id))}; }
    const ZoneID& zoneID() const { return zone.zoneID; }
    bool operator==(const PendingDatabaseChange&) const = default;
};

}  // namespace vt::cloud
