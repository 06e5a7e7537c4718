// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Status/SyncQueuePeak.h"

#include <algorithm>
#include <string>

namespace vt {

// Remembers the highest pending count of an upload run and turns it into progress figures.
// Scanning leaves the peak alone, uploading can only raise it, and other states reset it.
void SyncQueuePeak::observe(const LibrarySyncStatus& status) {
    using Kind = LibrarySyncStatus::Kind;
    switch (status.kind) {
    case Kind::scanning: break;
    case Kind::uploading: peak_ = std::max(peak_, status.pending); break;
    default: peak_ = 0; break;
    }
}

SyncUploadProgress SyncUploadProgress::make(std::int64_t queuePeak, std::int64_t pending) {
    SyncUploadProgress progress;
    // The larger value keeps `sent` from going negative: peak 10 with 30 pending gives 0 of 30.
    progress.total = std::max(queuePeak, pending);
    progress.sent = progress.total - pending;
    progress.barTotal = progress.total == 0 ? 1 : progress.total;
    return progress;
}

std::string SyncUploadProgress::text() const {
    return std::to_string(sent) + " of " + std::to_string(total) + " sent since the queue last emptied";
}

}  // namespace vt
