// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoreServer/Service/UserBounds.h"

namespace vt::storeserver {

// Counts what each user has in use and refuses what would pass the limits. Admissions check and
// count under one mutex, then return a hold that takes the same amount off again, while the rate
// limits take a token and give nothing back. This method expects the mutex to be held. It makes a
// user's state on first use, and as entries are not erased, its reference stays valid.
UserBounds::State& UserBounds::stateOf(const std::string& user) {
    auto& state = users_[user];
    if (!state) state = std::make_unique<State>(limits_);
    return *state;
}

// Called with the mutex held, but the release locks it again later, so a hold must not be dropped
// under that lock, nor outlive this object.
BoundHold UserBounds::hold(const std::string& user, std::function<void(State&)> release) {
    return BoundHold([this, user, release = std::move(release)] {
        std::lock_guard lock(mutex_);
        release(stateOf(user));
    });
}

std::optional<BoundRefusal> UserBounds::takeCall(const std::string& user) {
    std::lock_guard lock(mutex_);
    if (auto wait = stateOf(user).calls.take()) return BoundRefusal{"too many calls a second for " + user, *wait};
    return std::nullopt;
}

std::variant<BoundHold, BoundRefusal> UserBounds::admitCall(const std::string& user, std::uint64_t requestBytes) {
    std::lock_guard lock(mutex_);
    State& state = stateOf(user);
    // Both bounds are checked before either counter moves, so a refusal leaves nothing to undo.
    // With a limit of 4, the fourth call sees 3 and enters; the fifth sees 4 and is refused.
    if (state.callsUnderWay >= limits_.calls_at_once_per_user)
        return BoundRefusal{"too many calls under way for " + user, 1};
    if (state.bytesInFlight + requestBytes > limits_.bytes_in_flight_per_user)
        return BoundRefusal{"too many bytes in flight for " + user, 1};
    ++state.callsUnderWay;
    state.bytesInFlight += requestBytes;
    return hold(user, [requestBytes](State& s) {
        --s.callsUnderWay;
        s.bytesInFlight -= requestBytes;
    });
}

std::variant<BoundHold, BoundRefusal> UserBounds::admitBytes(const std::string& user, std::uint64_t bytes) {
    std::lock_guard lock(mutex_);
    State& state = stateOf(user);
    if (state.bytesInFlight + bytes > limits_.bytes_in_flight_per_user)
        return BoundRefusal{"too many bytes in flight for " + user, 1};
    state.bytesInFlight += bytes;
    return hold(user, [bytes](State& s) { s.bytesInFlight -= bytes; });
}

std::variant<BoundHold, BoundRefusal> UserBounds::admitUpload(const std::string& user) {
    std::lock_guard lock(mutex_);
    State& state = stateOf(user);
    if (state.uploads >= limits_.open_uploads_per_user) return BoundRefusal{"too many uploads under way for " + user, 5};
    ++state.uploads;
    return hold(user, [](State& s) { --s.uploads; });
}

std::variant<BoundHold, BoundRefusal> UserBounds::admitWatch(const std::string& user) {
    std::lock_guard lock(mutex_);
    State& state = stateOf(user);
    if (state.watches >= limits_.watch_streams_per_user) return BoundRefusal{"too many change streams open for " + user, 30};
    ++state.watches;
    return hold(user, [](State& s) { --s.watches; });
}

std::optional<BoundRefusal> UserBounds::admitLookup(const std::string& user) {
    std::lock_guard lock(mutex_);
    // The wait comes from the bucket: at 36 look-ups an hour the rate is 0.01 a second, so an
    // empty bucket asks for 100 seconds.
    if (auto wait = stateOf(user).lookups.take()) return BoundRefusal{"too many directory look-ups for " + user, *wait};
    return std::nullopt;
}

int UserBounds::callsUnderWay(const std::string& user) {
    std::lock_guard lock(mutex_);
    return stateOf(user).callsUnderWay;
}

}  // namespace vt::storeserver
