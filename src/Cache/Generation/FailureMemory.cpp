// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/Generation/FailureMemory.h"

namespace vt {

// Keeps two separate tallies, each behind its own mutex: arrival retries keyed by path alone, and
// failure weights keyed by the whole file identity. Forgetting a failure drops its total and its
// announced mark under one lock, so a later failure counts from zero and can be announced again.
int FailureMemory::noteArrivalRetry(const std::string& path) {
    std::lock_guard lock(arrivalLock);
    return ++arrivalRetries[path];
}

void FailureMemory::forgetArrivalRetries(const std::string& path) {
    std::lock_guard lock(arrivalLock);
    arrivalRetries.erase(path);
}

int FailureMemory::weight(const FailureIdentity& file) const {
    std::lock_guard lock(failureLock);
    // Looked up with find, not operator[], so that asking adds no entry.
    const auto found = failureAttempts.find(file);
    return found == failureAttempts.end() ? 0 : found->second;
}

bool FailureMemory::add(const FailureIdentity& file, int weight, int announceAt) {
    std::lock_guard lock(failureLock);
    const int total = (failureAttempts[file] += weight);
    // The insert is tried only once the total is high enough and succeeds once per identity: with
    // announceAt 3, three calls of weight 2 return false, true, false.
    return total >= announceAt && failureAnnounced.insert(file).second;
}

void FailureMemory::forget(const std::string& path) {
    std::lock_guard lock(failureLock);
    std::erase_if(failureAttempts, [&](const auto& entry) { return entry.first.path == path; });
    std::erase_if(failureAnnounced, [&](const FailureIdentity& identity) { return identity.path == path; });
}

void FailureMemory::forgetAll() {
    std::lock_guard lock(failureLock);
    failureAttempts.clear();
    failureAnnounced.clear();
}

}  // namespace vt
