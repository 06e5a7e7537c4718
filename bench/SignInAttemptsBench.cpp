// SPDX-License-Identifier: GPL-3.0-or-later
// One sign-in attempt from an address not seen before while the table of addresses is full of
// others that all tried within their refill time (an attacker with many addresses): the cost
// of an attempt must not grow with the addresses held.
#include "StoreServer/Service/SignInAttempts.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

void BM_NewAddressAgainstAFullTable(benchmark::State& state) {
    vt::storeserver::ServerLimits limits;
    limits.new_sign_ins_per_second_per_address = 0.001;  // nobody's bucket refills within the run
    vt::storeserver::SignInAttempts attempts(limits);
    const std::size_t most = vt::storeserver::SignInAttempts::mostAddressesHeld();
    std::size_t next = 0;
    for (; next < most; ++next) (void)attempts.takeNewSignIn("2001:db8::" + std::to_string(next));
    for (auto _ : state) {
        auto refused = attempts.takeNewSignIn("2001:db8::" + std::to_string(next++));
        benchmark::DoNotOptimize(refused);
    }
    state.counters["addresses_held"] = static_cast<double>(attempts.addressesHeld());
}
BENCHMARK(BM_NewAddressAgainstAFullTable)->Unit(benchmark::kMicrosecond);

}  // namespace
