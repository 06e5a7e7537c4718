// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Values/Environment.h"

#include <chrono>
#include <filesystem>
#include <string>

namespace vt::cloud::remote {

// Where a store server is and how this device proves who it is there.
struct ServerConnection {
    // "host:port" (TLS) or "unix:/path" (a socket on this machine, without TLS).
    std::string address;
    // The PEM file of the authority that signs the server's certificate; empty: the system's.
    std::filesystem::path authority;
    // The device token (empty for enrolment, which is the one call made without one).
    std::string deviceToken;
    Environment environment = Environment::development;
    // How long one ordinary call may take, first connection included.
    std::chrono::milliseconds callDeadline{std::chrono::seconds(30)};
    // The authority's PEM text itself, before it is kept in a file (at enrolment); it goes
    // before `authority` when set.
    std::string authorityPem{};

    bool isUnixSocket() const { return address.rfind("unix:", 0) == 0; }
};

}  // namespace vt::cloud::remote
