// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cache/Keys/FailureIdentity.h"

#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace vt {

// What MultiResolutionCache remembers of sources it could not render: the failure weight of
// each file as it is now (a new date or size starts afresh), whether its refusal was already
// logged, and the arrival retries of files still being copied. Any thread.
class FailureMemory {
public:
    // Counts one arrival retry of the path; the count with this one.
    int noteArrivalRetry(const std::string& path);
    void forgetArrivalRetries(const std::string& path);

    // The weight of the failures recorded for the file.
    int weight(const FailureIdentity& file) const;
    // Adds to the file's weight; true only the first time its total reaches `announceAt`.
    bool add(const FailureIdentity& file, int weight, int announceAt);
    // Forgets the failures of the path, whatever its date and size.
    void forget(const std::string& path);
    void forgetAll();

private:
    mutable std::mutex failureLock;
    std::unordered_map<FailureIdentity, int> failureAttempts;
    std::unordered_set<FailureIdentity> failureAnnounced;
    std::mutex arrivalLock;
    std::unordered_map<std::string, int> arrivalRetries;
};

}  // namespace vt
