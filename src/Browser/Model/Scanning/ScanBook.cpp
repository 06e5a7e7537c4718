// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Model/Scanning/ScanBook.h"

#include <algorithm>

namespace vt {

// Each member takes the same lock, so the look-up of a folder in flight and its insertion are one
// step to other threads. A begin that returns nothing leaves a mark for the folder, which end
// clears and reports as true.
std::optional<std::int64_t> ScanBook::begin(const std::filesystem::path& folder) {
    std::lock_guard guard(lock_);
    if (inFlight_.count(folder) != 0) {
        repeats_.insert(folder);
        return std::nullopt;
    }
    inFlight_.insert(folder);
    return ++counter_;
}

bool ScanBook::end(const std::filesystem::path& folder) {
    std::lock_guard guard(lock_);
    inFlight_.erase(folder);
    return repeats_.erase(folder) != 0;
}

bool ScanBook::othersInFlight(const std::filesystem::path& folder) const {
    std::lock_guard guard(lock_);
    return std::any_of(inFlight_.begin(), inFlight_.end(), [&](const auto& url) { return url != folder; });
}

std::int64_t ScanBook::count() const {
    std::lock_guard guard(lock_);
    return counter_;
}

}  // namespace vt
