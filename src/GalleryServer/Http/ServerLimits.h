// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <string>

namespace vt::gallery::http {

// What one client, and all of them together, may hold of the server. A client over a limit
// is turned away at accept, before it costs a worker.
struct ServerLimits {
    using Duration = std::chrono::milliseconds;

    // From a request's first byte (or the connection's accept) to its last body byte.
    Duration requestDeadline = std::chrono::seconds(10);
    // How long a kept-alive connection may wait for its next request's first byte.
    Duration keepAliveIdle = std::chrono::seconds(5);
    // From a response's first byte to its last; a reader slower than that is dropped.
    Duration sendDeadline = std::chrono::seconds(60);
    std::size_t connectionsPerAddress = 32;
    std::size_t connections = 1024;
    int backlog = SOMAXCONN;
    std::size_t maxHeadBytes = 16 * 1024;
    std::size_t maxHeaderFields = 64;
    // Requests carry no body worth reading.
    std::size_t maxBodyBytes = 64 * 1024;
    // Requests running at once; the others wait their turn with their heads already read.
    std::size_t workers = 16;
    // Of those, how many one client address may have, so that slow readers from one address
    // cannot hold every worker until their send deadlines.
    std::size_t workersPerAddress = 4;
    // The reverse proxy in front of the server (its address, as text; empty: none). Its
    // connections are not held to the per-address limit; each request it brings counts for
    // the visitor its X-Forwarded-For names, as many requests at once as one address may
    // have connections. No other peer's X-Forwarded-For is believed.
    std::string trustedProxy;
    // Each kind of refusal is logged at most once per this, with a count.
    Duration refusalLogInterval = std::chrono::seconds(10);
};

}  // namespace vt::gallery::http
