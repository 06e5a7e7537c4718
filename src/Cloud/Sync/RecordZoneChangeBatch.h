// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Backend/RequestLimits.h"
#include "Cloud/Sync/PendingChange.h"
#include "Cloud/Values/Record.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace vt::cloud {

// One batch of record changes the delegate hands the engine to send.
struct RecordZoneChangeBatch {
    // A batch never holds more changes, nor more asset bytes than `RequestLimits` allows (one
    // larger record goes alone).
    static constexpr std::size_t maximumChanges = 400;

    using RecordProvider = std::function<std::optional<Record>(const RecordID&)>;

    std::vector<Record> recordsToSave;
    std::vector<RecordID> recordIDsToDelete;

    // Takes the pending changes in order, asking the provider for each record to save, until
    // a limit is reached; a save the provider answers with nothing is skipped. Nothing when
    // no change went in.
    static std::optional<RecordZoneChangeBatch> make(const std::vector<PendingRecordZoneChange>& pendingChanges,
                                                     const RecordProvider& recordProvider);

    bool empty() const { return recordsToSave.empty() && recordIDsToDelete.empty(); }
};

}  // namespace vt::cloud
