// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoreServer/Service/SignInAttempts.h"

#include <gtest/gtest.h>

#include <string>

namespace vt::storeserver::test {
namespace {

// Guesses from ever new addresses of one network, each within the time its bucket takes to
// fill again: the table of addresses stays bounded, and the addresses guessing right now (the
// newest, and an old one that keeps trying among the newcomers) are still held to their own
// buckets.
TEST(SignInAttempts, AddressesFromOneNetworkKeepTheTableBounded) {
    ServerLimits limits;
    limits.new_sign_in_burst_per_address = 1;
    limits.new_sign_ins_per_second_per_address = 0.001;
    SignInAttempts attempts(limits);
    const std::size_t most = SignInAttempts::mostAddressesHeld();
    const std::string persistent = "192.0.2.1";
    ASSERT_FALSE(attempts.takeNewSignIn(persistent));
    for (std::size_t i = 0; i < most + 500; ++i) {
        const std::string address = "2001:db8::" + std::to_string(i);
        ASSERT_FALSE(attempts.takeNewSignIn(address)) << address;
        ASSERT_LE(attempts.addressesHeld(), most) << "after " << address;
        if (i % (most / 4) == 0) {
            ASSERT_TRUE(attempts.takeNewSignIn(persistent)) << "forgotten while it tried, after " << address;
        }
    }
    const std::string last = "2001:db8::" + std::to_string(most + 499);
    EXPECT_TRUE(attempts.takeNewSignIn(last)) << "the newest address got a second sign-in at once";
}

}  // namespace
}  // namespace vt::storeserver::test
