// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "BackendServers.h"
#include "support/TestEnvironment.h"

#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace vt::test {

// A throw-away store server (in the test process) that programs of their own reach as an
// installation does: their cloud.json names its address and authority, and each home holds the
// token of a device of its own, enrolled with a code the administrator made.
// `Server`: cloud::test::StoreServerWithEmbedded or StoreServerWithPostgres.
template <class Server>
class ServerAccount {
public:
    static constexpr const char* name = Server::testName;

    ServerAccount() = default;
    // A server with these bounds instead of the defaults.
    explicit ServerAccount(const storeserver::ServerLimits& limits) : server_(limits) {}

    bool ready() const { return server_.ready(); }
    // Every device's cloud.json is the same: the server knows the user by the device's token.
    std::string settings(const std::string& = {}, const std::string& = {}) const {
        return R"({"backend": "server", "address": ")" + server_.address() + R"(", "ca": ")" +
               server_.authority().string() + R"("})";
    }
    // A new device of the user (added as `displayName` first, when new) in `home`, whose
    // configuration folder is home/config: its token where enrolment keeps it.
    void enrolDevice(const std::filesystem::path& home, const std::string& user, const std::string& displayName = {}) {
        const std::filesystem::path file = home / "config/Plumbrook/cloud-device-token";
        std::filesystem::create_directories(file.parent_path());
        writeFile(file, server_.newDevice(user, {}, displayName));
        ::chmod(file.c_str(), 0600);
    }
    Server& server() { return server_; }

private:
    Server server_;
};

using ServerAccountWithEmbedded = ServerAccount<cloud::test::StoreServerWithEmbedded>;
using ServerAccountWithPostgres = ServerAccount<cloud::test::StoreServerWithPostgres>;

}  // namespace vt::test
