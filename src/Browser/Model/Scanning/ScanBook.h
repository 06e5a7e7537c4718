// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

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
    std::optional<std::int64_t> begin(const std::filesystem::path& folder);
    // Ends the scan of `folder`; true when a repeat was asked for meanwhile.
    bool end(const std::filesystem::path& folder);
    // True while any scan but the one of `folder` is in flight.
    bool othersInFlight(const std::filesystem::path& folder) const;
    // Scans begun so far.
    std::int64_t count() const;

private:
    mutable std::mutex lock_;  // guards the three below
    std::set<std::filesystem::path> inFlight_;
    std::set<std::filesystem::path> repeats_;
    std::int64_t counter_ = 0;
};

}  // namespace vt
