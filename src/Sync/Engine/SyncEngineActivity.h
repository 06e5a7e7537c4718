// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Value.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vt {

// The coarse state the engine controller reports to whoever shows sync status. Two values
// are equal when they are of one kind with equal payloads.
struct SyncEngineActivity {
    enum class Kind { sending, idle, failed, stopped, waitingForAccount, fetching };

    Kind kind = Kind::stopped;
    int pendingChanges = 0;            // sending: record changes of both engines
    std::optional<Date> lastSyncDate;  // idle
    std::string message;               // failed
    // idle: the account the date belongs to, as SyncEngineController::accountEpoch counts them.
    std::uint64_t account = 0;

    static SyncEngineActivity sending(int pending) { return {Kind::sending, pending, std::nullopt, {}}; }
    static SyncEngineActivity idle(std::optional<Date> last, std::uint64_t account = 0) {
        return {Kind::idle, 0, last, {}, account};
    }
    static SyncEngineActivity failed(std::string text) { return {Kind::failed, 0, std::nullopt, std::move(text)}; }
    static SyncEngineActivity stopped() { return {Kind::stopped, 0, std::nullopt, {}}; }
    static SyncEngineActivity waitingForAccount() { return {Kind::waitingForAccount, 0, std::nullopt, {}}; }
    static SyncEngineActivity fetching() { return {Kind::fetching, 0, std::nullopt, {}}; }

    bool operator==(const SyncEngineActivity& other) const {
        if (kind != other.kind) return false;
        switch (kind) {
        case Kind::sending: return pendingChanges == other.pendingChanges;
        case Kind::idle: return lastSyncDate == other.lastSyncDate && account == other.account;
        case Kind::failed: return message == other.message;
        default: return true;
        }
    }
};

}  // namespace vt
