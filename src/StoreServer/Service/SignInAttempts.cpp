// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoreServer/Service/SignInAttempts.h"

#include <algorithm>

namespace vt::storeserver {

namespace {

// Addresses kept before the quiet ones are forgotten.
constexpr std::size_t addressesKept = 10000;

// A bucket is at least one deep, even when the configured burst is 0 or 0.5.
double depth(double burst) { return std::max(1.0, burst); }
double enrolmentRate(const ServerLimits& l) { return l.enrolments_per_minute_per_address / 60.0; }

// Depth over rate: a burst of 20 at 5 a second fills in 4 seconds. A rate of zero or less gives a
// huge time instead of a division by zero.
double secondsToFill(double burst, double rate) { return rate > 0 ? depth(burst) / rate : 1e9; }

}  // namespace

// The slower of the two buckets sets the refill time, so neither is dropped while it may still be
// part empty.
SignInAttempts::SignInAttempts(const ServerLimits& limits)
    : limits_(limits),
      refillSeconds_(std::max(secondsToFill(limits.new_sign_in_burst_per_address, limits.new_sign_ins_per_second_per_address),
                              secondsToFill(limits.enrolments_per_minute_per_address, enrolmentRate(limits)))) {}

// Called with mutex_ held, and the reference is used only under that lock, since a later call may
// erase the entry.
SignInAttempts::Buckets& SignInAttempts::bucketsOf(const std::string& address, TokenBucket::Clock::time_point now) {
    if (auto known = addresses_.find(address); known != addresses_.end()) {
        // splice moves the node without invalidating iterators, so `place` stays right.
        byUse_.splice(byUse_.begin(), byUse_, known->second.place);
        known->second.lastUsed = now;
        return known->second;
    }
    // Addresses quiet past the refill time go; and when all tried within it (many of one
    // network), the one quiet longest gives way, so that what is kept stays bounded.
    auto quiet = [&](const Buckets& b) { return std::chrono::duration<double>(now - b.lastUsed).count() > refillSeconds_; };
    // The back is the address used longest ago, so once it isn't quiet no other needs a look.
    while (!byUse_.empty() && (addresses_.size() >= addressesKept || quiet(addresses_.at(byUse_.back())))) {
        // The map entry goes first, as its key is read from the list's last node.
        addresses_.erase(byUse_.back());
        byUse_.pop_back();
    }
    // Pushed before the map entry is made, which stores begin() as its place.
    byUse_.push_front(address);
    auto [it, added] = addresses_.try_emplace(
        address, Buckets{TokenBucket(limits_.new_sign_ins_per_second_per_address, depth(limits_.new_sign_in_burst_per_address)),
                         TokenBucket(enrolmentRate(limits_), depth(limits_.enrolments_per_minute_per_address)), now, byUse_.begin()});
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
    // Reached only after a new sign-in was taken, so an attempt refused here has still spent one.
    if (auto wait = buckets.enrolments.take(now)) return BoundRefusal{"too many enrolment attempts from this address", *wait};
    return std::nullopt;
}

std::size_t SignInAttempts::addressesHeld() const {
    std::lock_guard lock(mutex_);
    return addresses_.size();
}

std::size_t SignInAttempts::mostAddressesHeld() { return addressesKept; }

}  // namespace vt::storeserver
