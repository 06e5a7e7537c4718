// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <optional>

namespace vt::storeserver {

// `rate` tokens a second up to `depth`; a call takes one. Not thread-safe: its owner locks.
class TokenBucket {
public:
    using Clock = std::chrono::steady_clock;
    TokenBucket(double rate, double depth) : rate_(rate), depth_(depth), tokens_(depth), last_(Clock::now()) {}

    // Nothing when a token was taken, else the seconds until one is there.
    std::optional<double> take(Clock::time_point now = Clock::now()) {
        // A time read before the bucket was made (its owner read the clock first) adds nothing
        // and takes nothing away: a full bucket of depth 1 must still give its one token.
        if (now > last_) {
            tokens_ = std::min(depth_, tokens_ + std::chrono::duration<double>(now - last_).count() * rate_);
            last_ = now;
        }
        if (tokens_ >= 1) {
            tokens_ -= 1;
            return std::nullopt;
        }
        return rate_ > 0 ? (1 - tokens_) / rate_ : 3600.0;
    }

private:
    double rate_;
    double depth_;
    double tokens_;
    Clock::time_point last_;
};

}  // namespace vt::storeserver
