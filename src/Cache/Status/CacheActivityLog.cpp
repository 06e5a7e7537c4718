// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/Status/CacheActivityLog.h"

namespace vt {

// Collects log entries under one mutex until a flush takes them, and keeps the current job and the
// run's counters beside them, so that one take() returns a matching set. The expected order is
// append, claimFlush, then take, which reopens the claim; endRun subtracts the taken counts
// afterwards.
void CacheActivityLog::append(CacheLogEntry entry) {
    std::lock_guard guard(lock);
    switch (entry.kind) {
        case CacheLogEntry::Kind::generating:
            currentJob = entry.fileName + " → " + std::to_string(pixelSize(entry.level)) + "px";
            break;
        case CacheLogEntry::Kind::completed:
            ++sessionCompleted;
            currentJob.reset();
            break;
        case CacheLogEntry::Kind::failed:
            ++sessionFailed;
            currentJob.reset();
            break;
        case CacheLogEntry::Kind::info:
            break;
    }
    pendingLogEntries.push_back(std::move(entry));
}

bool CacheActivityLog::claimFlush() {
    std::lock_guard guard(lock);
    if (logFlushScheduled) return false;
    logFlushScheduled = true;
    return true;
}

CacheActivityLog::Taken CacheActivityLog::take() {
    Taken taken;
    std::lock_guard guard(lock);
    taken.entries.swap(pendingLogEntries);
    // The swap leaves the pending vector without storage, so reserving the previous capacity
    // spares the next batch its regrowth.
    pendingLogEntries.reserve(taken.entries.capacity());
    logFlushScheduled = false;
    taken.job = currentJob;
    taken.completed = sessionCompleted;
    taken.failed = sessionFailed;
    return taken;
}

void CacheActivityLog::endRun(const Taken& taken) {
    std::lock_guard guard(lock);
    sessionCompleted -= taken.completed;
    sessionFailed -= taken.failed;
}

}  // namespace vt
