// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cloud/Sync/RecordZoneChangeBatch.h"

namespace vt::cloud {

// Fills one batch in a single pass over the pending list, which it leaves unchanged.
std::optional<RecordZoneChangeBatch> RecordZoneChangeBatch::make(const std::vector<PendingRecordZoneChange>& pendingChanges,
                                                                 const RecordProvider& recordProvider) {
    RecordZoneChangeBatch batch;
    std::uint64_t bytes = 0;
    for (const auto& change : pendingChanges) {
        // Deletes count too: 399 saves and 1 delete make 400, and the loop stops. Skipped saves
        // take no place.
        if (batch.recordsToSave.size() + batch.recordIDsToDelete.size() >= maximumChanges) break;
        if (change.kind == PendingRecordZoneChange::Kind::deleteRecord) {
            batch.recordIDsToDelete.push_back(change.recordID);
            continue;
        }
        std::optional<Record> record = recordProvider ? recordProvider(change.recordID) : std::nullopt;
        if (!record) continue;
        // Only saves add bytes. A first record above the limit still goes in, and the next save
        // then ends the batch.
        const std::uint64_t size = RequestLimits::assetBytes(*record);
        // The record that does not fit stays pending and leads the next batch.
        if (!batch.recordsToSave.empty() && bytes + size > RequestLimits::maximumAssetBytes) break;
        bytes += size;
        batch.recordsToSave.push_back(std::move(*record));
    }
    if (batch.empty()) return std::nullopt;
    return batch;
}

}  // namespace vt::cloud
