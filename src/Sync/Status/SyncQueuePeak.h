// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Sync/Manager/LibrarySyncStatus.h"

#include <cstdint>
#include <string>

namespace vt {

// The largest number of photos left to upload since the queue last emptied, so that a
// progress bar has a total. Scanning between two upload phases keeps it; any resting state
// clears it.
class SyncQueuePeak {
public:
    // A change of the manager's status after the view came on screen.
    void observe(const LibrarySyncStatus& status);
    std::int64_t value() const { return peak_; }

private:
    std::int64_t peak_ = 0;
};

// Upload progress for a popover: `sent` of `total` since the queue last emptied, and the
// bar's total, which is never 0.
struct SyncUploadProgress {
    std::int64_t sent = 0;
    std::int64_t total = 0;
    std::int64_t barTotal = 1;

    static SyncUploadProgress make(std::int64_t queuePeak, std::int64_t pending);
    // "70 of 120 sent since the queue last emptied".
    std::string text() const;
};

}  // namespace vt
