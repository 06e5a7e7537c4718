// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "StoreServer/Config/ServerConfiguration.h"
#include "StoreServer/Service/TokenBucket.h"
#include "StoreServer/Service/UserBounds.h"

#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace vt::storeserver {

// What one client address may try to sign in with: device tokens the server has not seen sign in
// and enrolment codes, a few a second (a token bucket), and enrolments a few a minute besides.
// Each attempt is charged before anything is looked up, so an address guesses at that rate and
// no faster, whatever its line carries. A token that signed in before is never charged, so the
// users of an address that guesses (behind one router too) go on as before. Thread-safe.
class SignInAttempts {
public:
    explicit SignInAttempts(const ServerLimits& limits);

    // A sign-in with a token not known to have signed in.
    std::optional<BoundRefusal> takeNewSignIn(const std::string& address);
    // An enrolment: one of the address's new sign-ins and one of its enrolments.
    std::optional<BoundRefusal> takeEnrolment(const std::string& address);

    // How many addresses are remembered now, and the most ever remembered.
    std::size_t addressesHeld() const;
    static std::size_t mostAddressesHeld();

private:
    struct Buckets {
        TokenBucket newSignIns;
        TokenBucket enrolments;
        TokenBucket::Clock::time_point lastUsed;
        std::list<std::string>::iterator place;  // in byUse_
    };
    Buckets& bucketsOf(const std::string& address, TokenBucket::Clock::time_point now);

    const ServerLimits limits_;
    // How long an address must be quiet before its buckets are full again: it is then as good
    // as one never seen, and is forgotten.
    const double refillSeconds_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Buckets> addresses_;
    // The addresses, the one used last first: who is forgotten is found without a search, so
    // an attempt costs the same however many addresses are held.
    std::list<std::string> byUse_;
};

}  // namespace vt::storeserver
