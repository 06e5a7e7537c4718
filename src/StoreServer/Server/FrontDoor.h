// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Result.h"
#include "StoreServer/Server/RelayedConnections.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vt::storeserver {

// The server's TCP addresses, in front of the service: one thread accepts, counts connections
// per client address (an IPv4 address, an IPv6 /64) and refuses those over the bound at once,
// and relays each connection's bytes to the service's internal socket, where the TLS
// handshake and HTTP/2 happen (the relay sees only ciphertext). A connection that has made no
// signed-in call within the sign-in time (TLS included) is closed. A silent connection costs
// a socket; a connection is only joined to the service when its client has sent a byte; each
// direction holds at most one chunk in flight, so a client that does not read stops the relay
// from reading for it instead of growing a buffer.
class FrontDoor {
public:
    struct Settings {
        std::vector<std::string> addresses;      // "host:port"; port 0: any free one
        std::filesystem::path serviceSocket;     // the service's internal Unix socket
        std::size_t connectionsPerAddress = 32;
        std::chrono::milliseconds signIn{10000};
    };

    // Binds every address (nothing is accepted before start()).
    static Result<std::unique_ptr<FrontDoor>> bind(Settings settings, std::shared_ptr<RelayedConnections> relayed);
    ~FrontDoor();
    FrontDoor(const FrontDoor&) = delete;
    FrontDoor& operator=(const FrontDoor&) = delete;

    // The addresses as bound: a port 0 becomes the port the system chose.
    const std::vector<std::string>& addresses() const;
    // Accepts and relays on a thread of its own until stop().
    void start();
    // Closes every connection.
    void stop();

    struct Impl;

private:
    explicit FrontDoor(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace vt::storeserver
