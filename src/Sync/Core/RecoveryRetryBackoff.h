// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>

namespace vt {

// How long the sync core waits before it runs the recovery again for rows that stay pending
// while its queues are idle: 60 s, doubled after every retry up to 30 min, and back to 60 s
// once a save succeeds (the cloud answers again, so waiting long only delays the rest).
class RecoveryRetryBackoff {
public:
    static constexpr double firstDelay = 60.0;
    static constexpr double longestDelay = 30.0 * 60.0;

    // The delay the next retry gets.
    double nextDelay() const { return next_; }
    // Takes the next delay for a retry being scheduled; the one after it is twice as long.
    double take() {
        const double delay = next_;
        next_ = std::min(next_ * 2.0, longestDelay);
        return delay;
    }
    void reset() { next_ = firstDelay; }

private:
    double next_ = firstDelay;
};

}  // namespace vt
