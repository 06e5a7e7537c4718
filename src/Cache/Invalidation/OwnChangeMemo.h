// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace vt {

// Changes MultiResolutionCache made or already handled itself (direct invalidations, the
// sidecar writes of rotations), by standardized path, so that the directory watcher's echo of
// them can be told apart. Any thread.
class OwnChangeMemo {
public:
    using Time = std::chrono::system_clock::time_point;

    // Past `limit` entries, those older than `window` are dropped.
    OwnChangeMemo(std::size_t limit, double window) : limit(limit), window(window) {}

    void remember(const std::string& path, Time now);
    // When the path was last remembered.
    std::optional<Time> last(const std::string& path) const;

private:
    const std::size_t limit;
    const double window;  // seconds
    mutable std::mutex internalInvalidationLock;
    std::unordered_map<std::string, Time> internalInvalidationMemo;
};

}  // namespace vt
