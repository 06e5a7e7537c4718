// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Values/Environment.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace vt::storeserver {

// A download ticket: which device may fetch which blob of which environment until when,
// signed with the server secret (HMAC-SHA256), so any server of the registry checks it
// without keeping state.
class DownloadTickets {
public:
    struct Ticket {
        std::string deviceID;
        cloud::Environment environment = cloud::Environment::development;
        std::string contentHash;
        std::uint64_t size = 0;
        std::int64_t expires = 0;  // seconds since 1970
    };

    explicit DownloadTickets(std::string secret) : secret_(std::move(secret)) {}

    std::string make(const Ticket& ticket) const;
    // The ticket when its signature holds and it has not expired at `now`; nothing otherwise.
    std::optional<Ticket> check(const std::string& text, std::chrono::system_clock::time_point now) const;

private:
    std::string signature(const std::string& body) const;
    std::string secret_;
};

}  // namespace vt::storeserver
