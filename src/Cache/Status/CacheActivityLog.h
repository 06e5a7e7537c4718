// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cache/Status/CacheLogEntry.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vt {

// What MultiResolutionCache has to publish at its next status flush: the log entries since
// the last one, the job being rendered and the counts of the current run. Any thread.
class CacheActivityLog {
public:
    // Files the entry: a generating entry names the current job, a completed or failed one
    // ends it and is counted.
    void append(CacheLogEntry entry);
    // True for the one caller that must schedule the next flush (none is scheduled yet).
    bool claimFlush();

    struct Taken {
        std::vector<CacheLogEntry> entries;
        std::optional<std::string> job;
        std::int64_t completed = 0;
        std::int64_t failed = 0;
    };
    // The entries since the last flush and the run's state now; from here on the next flush
    // may be claimed again.
    Taken take();
    // The run is over: the next one counts from 0. Only what `taken` read is taken off, so a
    // level finished since then still counts.
    void endRun(const Taken& taken);

private:
    std::mutex lock;
    std::vector<CacheLogEntry> pendingLogEntries;
    bool logFlushScheduled = false;
    std::optional<std::string> currentJob;
    std::int64_t sessionCompleted = 0;
    std::int64_t sessionFailed = 0;
};

}  // namespace vt
