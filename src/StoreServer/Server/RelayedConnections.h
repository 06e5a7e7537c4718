// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Network/AddressKey.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace vt::storeserver {

// The client connections the front door relays to the service, by the name the service sees
// each one under (its peer): whose address it comes from, whether a signed-in call came over
// it, and until when its client is not read (its device is over its calls a second). The front
// door adds and removes them; the service reads and marks them.
class RelayedConnections {
public:
    using Clock = std::chrono::steady_clock;
    struct Connection {
        explicit Connection(platform::AddressKey from) : client(from) {}
        const platform::AddressKey client;
        std::atomic<bool> signedIn{false};
        std::atomic<Clock::rep> quietUntil{0};  // on the steady clock

        // Its device was refused for its rate: what it sends next waits in its own buffers.
        void quietFor(std::chrono::duration<double> wait) {
            const auto until = (Clock::now() + std::chrono::duration_cast<Clock::duration>(wait)).time_since_epoch().count();
            Clock::rep previous = quietUntil.load(std::memory_order_relaxed);
            while (previous < until && !quietUntil.compare_exchange_weak(previous, until, std::memory_order_relaxed)) {
            }
        }
        bool quiet(Clock::time_point now) const { return now.time_since_epoch().count() < quietUntil.load(std::memory_order_relaxed); }
    };

    void add(const std::string& peer, std::shared_ptr<Connection> connection);
    void remove(const std::string& peer);
    // Nothing for a peer the front door does not relay (a Unix socket's client).
    std::shared_ptr<Connection> find(const std::string& peer) const;

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<Connection>> connections_;
};

}  // namespace vt::storeserver
