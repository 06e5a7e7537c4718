// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>

namespace vt {

// What a scan request made while a scan of its folder is in flight owes when that scan ends.
enum class ScanRepeat {
    none,
    // Another scan, if the folder's entries changed after its listing began: the request
    // was made because of a change (the watch, an activation), and a change from before the
    // listing is in it.
    ifFolderChanged,
    // Another scan, whatever happened (a command, a change of mode).
    always,
};

// Which folders are being scanned: at most one scan per folder in flight, and requests made
// while it runs collapse into one repeat. Safe across threads.
class ScanBook {
public:
    // The new scan's number (counting from 1), or nothing when a scan of `folder` is in
    // flight: `owed` is then noted for its end (the strongest of the requests made meanwhile).
    std::optional<std::int64_t> begin(const std::filesystem::path& folder, ScanRepeat owed = ScanRepeat::always) {
        std::lock_guard guard(lock_);
        if (inFlight_.count(folder) != 0) {
            ScanRepeat& repeat = repeats_[folder];
            repeat = std::max(repeat, owed);
            return std::nullopt;
        }
        inFlight_.insert(folder);
        return ++counter_;
    }
    // Ends the scan of `folder`; returns the repeat the requests made meanwhile owe.
    ScanRepeat end(const std::filesystem::path& folder) {
        std::lock_guard guard(lock_);
        inFlight_.erase(folder);
        const auto node = repeats_.extract(folder);
        return node ? node.mapped() : ScanRepeat::none;
    }
    bool isInFlight(const std::filesystem::path& folder) const {
        std::lock_guard guard(lock_);
        return inFlight_.count(folder) != 0;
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
    std::map<std::filesystem::path, ScanRepeat> repeats_;
    std::int64_t counter_ = 0;
};

}  // namespace vt
