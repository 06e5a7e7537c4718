// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Backend/CloudBackend.h"
#include "Cloud/Values/Record.h"
#include "Cloud/Values/RecordID.h"

#include <vector>

namespace vt {

// Receiver of what the sync engines fetch. The engine controller holds it weakly
// and calls it from the engine's thread; implementations return at once and do
// their file work on a queue of their own.
class SyncDownstreamApplying {
public:
    virtual ~SyncDownstreamApplying() = default;
    virtual void apply(const std::vector<cloud::Record>& records, cloud::DatabaseScope scope) = 0;
    virtual void applyDeletions(const std::vector<cloud::RecordID>& recordIDs, cloud::DatabaseScope scope) = 0;
    // The server's copy of a photo record whose save it refused as changed meanwhile. Applied
    // like a fetched record; an applier that keeps photos in step also queues the photo for
    // upload again once it has decided, so the next record is built from the decided sidecar.
    virtual void applyConflictRecord(const cloud::Record& serverRecord, cloud::DatabaseScope scope) {
        apply({serverRecord}, scope);
    }
    // Photo records of the private database fetched again, with only the fields their sidecar
    // documents need, because a photo they may belong to arrived here after their first fetch.
    virtual void applyRecheckedRecords(const std::vector<cloud::Record>& records) {
        apply(records, cloud::DatabaseScope::privateScope);
    }
};

}  // namespace vt
