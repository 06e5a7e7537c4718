// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Result.h"
#include "StoreServer/Server/RelayedConnections.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vt::storeserver {

// The server's addresses, in front of the service: one thread accepts, ends TLS on TCP
// addresses, and relays each connection's HTTP/2 to the service's internal socket, reading the
// client's frames on the way so that a message over the largest size is refused from its
// announced length, before anything holds it (see Http2Inspector). On TCP it counts
// connections per client address (an IPv4 address, an IPv6 /64) and refuses those over the
// bound at once, and closes a connection that has made no signed-in call within the sign-in
// time (TLS included). A silent connection costs a socket; its TLS begins when its client sends
// a byte; each direction holds at most one chunk in flight, so a client that does not read
// stops the relay from reading for it instead of growing a buffer.
class FrontDoor {
public:
    struct Settings {
        // "host:port" (TLS; port 0: any free one) or "unix:/path" (no TLS; made 0660)
        std::vector<std::string> addresses;
        std::filesystem::path serviceSocket;  // the service's internal Unix socket
        std::filesystem::path certificate;    // chain and key, for the TCP addresses
        std::filesystem::path key;
        std::size_t connectionsPerAddress = 32;
        std::chrono::milliseconds signIn{10000};
        std::chrono::milliseconds handshake{5000};  // TLS, from the client's first byte
        std::uint64_t largestMessage = 8 << 20;
        std::size_t streamsPerConnection = 100;
    };

    static bool isUnixAddress(const std::string& address);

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
