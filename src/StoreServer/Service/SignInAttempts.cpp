// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoreServer/Service/SignInAttempts.h"

#include <algorithm>

namespace vt::storeserver {

namespace {

// Addresses kept before the quiet ones are forgotten.
constexpr std::size_t addressesKept = 10000;

double depth(double burst) { return std::max(1.0, burst); }
double enrolmentRate(const ServerLimits& l) { return l.enrolments_per_minute_per_address / 60.0; }

double secondsToFill(double burst, double rate) { return rate > 0 ? depth(burst) / rate : 1e9; }

}  // namespace

SignInAttempts::SignInAttempts(const ServerLimits& limits)
    : limits_(limits),
      refillSeconds_(std::max(secondsToFill(limits.new_sign_in_burst_per_address, limits.new_sign_ins_per_second_per_address),
                              secondsToFill(limits.enrolments_per_minute_per_address, enrolmentRate(limits)))) {}

SignInAttempts::Buckets& SignInAttempts::bucketsOf(const std::string& address, TokenBucket::Clock::time_point now) {
    if (addresses_.size() >= addressesKept && !addresses_.count(address)) {
        std::erase_if(addresses_, [&](const auto& entry) {
            return std::chrono::duration<double>(now - entry.second.lastUsed).count() > refillSeconds_;
        });
        // Addresses that all tried within the refill time (many of one network) would grow the
        // table without end: the one quiet longest gives way, so what is kept stays bounded.
        if (addresses_.size() >= addressesKept)
            addresses_.erase(std::min_element(addresses_.begin(), addresses_.end(), [](const auto& a, const auto& b) {
                return a.second.lastUsed < b.second.lastUsed;
            }));
    }
    auto [it, added] = addresses_.try_emplace(
        address, Buckets{TokenBucket(limits_.new_sign_ins_per_second_per_address, depth(limits_.new_sign_in_burst_per_address)),
                         TokenBucket(enrolmentRate(limits_), depth(limits_.enrolments_per_minute_per_address)), now});
    it->second.lastUsed = now;
    return it->second;
}

std::optional<BoundRefusal> SignInAttempts::takeNewSignIn(const std::string& address) {
    const auto now = TokenBucket::Clock::now();
    std::lock_guard lock(mutex_);
    if (auto wait = bucketsOf(address, now).newSignIns.take(now))
        return BoundRefusal{"too many sign-ins with unknown tokens or codes from this address", *wait};
    return std::nullopt;
}

std::optional<BoundRefusal> SignInAttempts::takeEnrolment(const std::string& address) {
    const auto now = TokenBucket::Clock::now();
    std::lock_guard lock(mutex_);
    Buckets& buckets = bucketsOf(address, now);
    if (auto wait = buckets.newSignIns.take(now))
        return BoundRefusal{"too many sign-ins with unknown tokens or codes from this address", *wait};
    if (auto wait = buckets.enrolments.take(now)) return BoundRefusal{"too many enrolment attempts from this address", *wait};
    return std::nullopt;
}

std::size_t SignInAttempts::addressesHeld() const {
    std::lock_guard lock(mutex_);
    return addresses_.size();
}

std::size_t SignInAttempts::mostAddressesHeld() { return addressesKept; }

}  // namespace vt::storeserver
