// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

namespace vt::gallery::http {

// Connections turned away or dropped, logged at most once per interval and kind with how
// many there were, so that an attack cannot flood the log.
class RefusalLog {
public:
    enum class Kind { overAddressLimit, overTotalLimit, requestTooSlow, outOfDescriptors, closedToMakeRoom, tooManyRequests };
    using Sink = std::function<void(std::string_view line)>;
    using Clock = std::chrono::steady_clock;

    // Without a sink, lines go to stderr.
    RefusalLog(Clock::duration interval, Sink sink = {});
    // Only from the reactor thread.
    void note(Kind kind, Clock::time_point now = Clock::now());

private:
    struct Tally {
        std::uint64_t count = 0;
        Clock::time_point lastLogged{};
        bool everLogged = false;
    };
    Clock::duration interval_;
    Sink sink_;
    std::array<Tally, 6> tallies_{};
};

}  // namespace vt::gallery::http
