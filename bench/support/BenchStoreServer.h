// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Backend/CloudBackend.h"
#include "StoreServer/Config/ServerConfiguration.h"

#include <filesystem>
#include <memory>
#include <string>

namespace vt::storeserver {
class StoreServer;
class SQLiteAccountRegistry;
}  // namespace vt::storeserver

namespace vt::bench {

// A store server in this process on 127.0.0.1 with TLS (and the limits it serves with, unless
// told otherwise), over the embedded storage in `folder`; the administrator's side of it, and
// clients of its users.
class BenchStoreServer {
public:
    explicit BenchStoreServer(const std::filesystem::path& folder, const storeserver::ServerLimits& limits = {});
    ~BenchStoreServer();

    // Empty when the server runs.
    const std::string& failure() const { return failure_; }
    const std::string& address() const { return address_; }
    const std::filesystem::path& authorityFile() const { return authorityFile_; }
    std::string authority() const;

    // A one-time code for the user, added as "<user>@example.com" when the server does not know him.
    std::string enrolmentCode(const std::string& user);
    // The token of a new device of the user.
    std::string newDevice(const std::string& user);
    // The client back end of a new device of the user, its downloads under `downloads`.
    std::shared_ptr<cloud::CloudBackend> open(const std::string& user, const std::filesystem::path& downloads);

private:
    std::shared_ptr<storeserver::SQLiteAccountRegistry> registry_;
    std::unique_ptr<storeserver::StoreServer> server_;
    std::filesystem::path authorityFile_;
    std::string address_;
    std::string failure_;
};

}  // namespace vt::bench
