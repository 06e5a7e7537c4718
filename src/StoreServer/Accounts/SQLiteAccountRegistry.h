// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "StoreServer/Accounts/AccountRegistry.h"

#include <filesystem>
#include <memory>
#include <mutex>

namespace vt::cloud::embedded {
class SQLiteConnection;
}

namespace vt::storeserver {

// The registry of a server with the embedded storage: accounts.sqlite in the data folder,
// readable by the server's own user only.
class SQLiteAccountRegistry final : public AccountRegistry {
public:
    static constexpr const char* fileName = "accounts.sqlite";

    static RegistryResult<std::unique_ptr<SQLiteAccountRegistry>> open(const std::filesystem::path& dataFolder);
    ~SQLiteAccountRegistry() override;

    RegistryResult<void> addUser(const UserAccount& user) override;
    RegistryResult<std::vector<UserAccount>> users() override;
    RegistryResult<UserAccount> user(const std::string& name) override;
    RegistryResult<void> removeUser(const std::string& name) override;
    RegistryResult<void> addEnrolmentCode(const std::string& userName, const std::string& codeHash, Date expires) override;
    RegistryResult<Device> enrol(const std::string& codeHash, Date now, Device device, const std::string& tokenHash) override;
    RegistryResult<Device> deviceByTokenHash(const std::string& tokenHash) override;
    RegistryResult<std::vector<Device>> devices(const std::string& userName) override;
    RegistryResult<void> revokeDevice(const std::string& userName, const std::string& deviceID) override;
    void noteSeen(const std::string& deviceID, Date when) override;
    RegistryResult<std::string> serverSecret() override;

private:
    explicit SQLiteAccountRegistry(std::unique_ptr<cloud::embedded::SQLiteConnection> db);
    RegistryError storageError() const;

    std::mutex mutex_;
    std::unique_ptr<cloud::embedded::SQLiteConnection> db_;
};

}  // namespace vt::storeserver
