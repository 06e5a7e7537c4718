// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>

namespace vt {

// Which folders are being scanned: at most one scan per folder in flight, and requests made
// while it runs collapse into one repeat. Safe across threads.
class ScanBook {
public:
    // The new scan's number (counting from 1), or nothing when a scan of `folder` is in
    // flight: a repeat is then owed when it ends.
    std::optional<std::int64_t> begin(const std::filesystem::path& folder) {
        std::lock_guard guard(lock_);
        if (inFlight_.count(folder) != 0) {
            repeats_.insert(folder);
            return std::nullopt;
        }
        inFlight_.insert(folder);
        return ++counter_;
    }
    // Ends the scan of `folder`; true when a repeat was asked for meanwhile.
    bool end(const std::filesystem::path& folder) {
        std::lock_guard guard(lock_);
        inFlight_.erase(folder);
        return repeats_.erase(folder) != 0;
    }
    // True while any scan but the one of `folder` is in flight.
    bool othersInFlight(const std::filesystem::path& folder) const {
        std::lock_guard guard(lock_);
        return std::any_of(inFlight_.begin(), inFlight_.end(), [&](const auto& url) { return url != folder; });
    }
    // Scans begun so far.
    std::int64_t count() const {
        std::lock_guard guard(lock_);
        return counter_;
    }

private:
    mutable std::mutex lock_;  // guards the three below
    std::set<std::filesystem::path> inFlight_;
    std::set<std::filesystem::path> repeats_;
    std::int64_t counter_ = 0;
};

}  // namespace vt
