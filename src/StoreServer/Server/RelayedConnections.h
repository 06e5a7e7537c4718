// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Network/AddressKey.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace vt::storeserver {

// The client connections the front door relays to the service, by the name the service sees
// each one under (its peer): whose address it comes from, and whether a signed-in call came
// over it. The front door adds and removes them; the service reads and marks them.
class RelayedConnections {
public:
    struct Connection {
        explicit Connection(platform::AddressKey from) : client(from) {}
        const platform::AddressKey client;
        std::atomic<bool> signedIn{false};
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
