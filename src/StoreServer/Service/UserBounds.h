// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "StoreServer/Config/ServerConfiguration.h"
#include "StoreServer/Service/TokenBucket.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <variant>

namespace vt::storeserver {

// What a call, upload or stream holds of its user's bounds; given back when it goes.
class BoundHold {
public:
    BoundHold() = default;
    explicit BoundHold(std::function<void()> release) : release_(std::move(release)) {}
    BoundHold(BoundHold&& other) noexcept : release_(std::exchange(other.release_, nullptr)) {}
    BoundHold& operator=(BoundHold&& other) noexcept {
        if (this != &other) {
            reset();
            release_ = std::exchange(other.release_, nullptr);
        }
        return *this;
    }
    ~BoundHold() { reset(); }
    void reset() {
        if (release_) std::exchange(release_, nullptr)();
    }

private:
    std::function<void()> release_;
};

// A bound the call is past, and when trying again may help.
struct BoundRefusal {
    std::string text;
    double retryAfterSeconds = 1;
};

// Each user's share of the server: calls under way, calls a second, bytes in flight, uploads,
// change streams and directory look-ups. One user's use never touches another's counters, so
// a flood is refused to its sender alone.
class UserBounds {
public:
    explicit UserBounds(const ServerLimits& limits) : limits_(limits) {}

    // Any call, streams too: one of the user's calls a second.
    std::optional<BoundRefusal> takeCall(const std::string& user);
    // A call carrying `requestBytes`: counted under way and in flight until its hold goes.
    std::variant<BoundHold, BoundRefusal> admitCall(const std::string& user, std::uint64_t requestBytes);
    // More bytes of a call under way (an upload's chunk) while the hold lives.
    std::variant<BoundHold, BoundRefusal> admitBytes(const std::string& user, std::uint64_t bytes);
    std::variant<BoundHold, BoundRefusal> admitUpload(const std::string& user);
    std::variant<BoundHold, BoundRefusal> admitWatch(const std::string& user);
    // A look-up by e-mail address or phone number.
    std::optional<BoundRefusal> admitLookup(const std::string& user);
    int callsUnderWay(const std::string& user);

private:
    struct State {
        State(const ServerLimits& l)
            : calls(l.calls_per_second_per_user, std::max(1.0, l.call_burst_per_user)),
              lookups(l.directory_lookups_per_hour / 3600.0, std::max(1.0, l.directory_lookups_at_once)) {}
        int callsUnderWay = 0;
        std::uint64_t bytesInFlight = 0;
        int uploads = 0;
        int watches = 0;
        TokenBucket calls;
        TokenBucket lookups;
    };
    State& stateOf(const std::string& user);
    BoundHold hold(const std::string& user, std::function<void(State&)> release);

    const ServerLimits limits_;
    std::mutex mutex_;
    std::map<std::string, std::unique_ptr<State>> users_;
};

}  // namespace vt::storeserver
