// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Result.h"
#include "StoreServer/Accounts/AccountRegistry.h"
#include "StoreServer/Config/ServerConfiguration.h"
#include "StoreServer/Storage/StorageProvider.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vt::storeserver {

// The running server: the service on every configured address, TLS on TCP ones, with the
// HTTP/2 bounds of the configuration. Every address is the front door's: it ends TLS, keeps the
// bounds per client address and on message sizes, and relays to the service on an internal
// socket only the server's user reaches.
class StoreServer {
public:
    struct Options {
        ServerConfiguration configuration;  // its certificate and key are required for a TCP address
        std::shared_ptr<AccountRegistry> registry;
        std::shared_ptr<StorageProvider> storage;
        // The server's own working folder (made 0700): uploads are staged there, and the
        // service's internal socket (0600) is made there.
        std::filesystem::path stagingFolder;
    };

    static Result<std::unique_ptr<StoreServer>> start(Options options);
    ~StoreServer();

    // The addresses as bound: a TCP port 0 becomes the port the system chose.
    const std::vector<std::string>& addresses() const;
    // Blocks until shutdown() (from another thread or a signal handler's thread).
    void wait();
    // Ends the change streams, then every call still running after a short grace.
    void shutdown();

    // For tests.
    int openChangeStreams() const;
    int callsUnderWay(const std::string& user) const;

    struct Impl;

private:
    explicit StoreServer(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace vt::storeserver
