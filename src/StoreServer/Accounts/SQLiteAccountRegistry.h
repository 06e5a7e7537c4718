// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Core/ConnectionPool.h"
#include "StoreServer/Accounts/AccountRegistry.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace vt::cloud::embedded {
class SQLiteConnection;
}

namespace vt::storeserver {

// The registry of a server with the embedded storage: accounts.sqlite in the data folder,
// readable by the server's own user only. Writes take turns on one connection; reads (every
// call looks its token up) run side by side on connections of their own, so that one device's
// flood of calls does not queue another's behind it.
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
    using Readers = cloud::ConnectionPool<cloud::embedded::SQLiteConnection>;
    SQLiteAccountRegistry(std::filesystem::path file, std::unique_ptr<cloud::embedded::SQLiteConnection> db);
    RegistryError storageError() const;
    RegistryError storageError(const cloud::embedded::SQLiteConnection& db) const;
    // A read connection for the life of the object: an idle one, a new one, or (when as many
    // as readers allows are in use) the next one given back, if it comes back in time.
    RegistryResult<Readers::Lease> reader();
    // A new read connection for the pool; null (and the reason kept for the thread) when it
    // cannot be opened.
    std::unique_ptr<cloud::embedded::SQLiteConnection> openReader();

    const std::filesystem::path file_;
    std::mutex mutex_;
    std::unique_ptr<cloud::embedded::SQLiteConnection> db_;

    static constexpr std::size_t readers = 16;
    Readers readers_;
};

}  // namespace vt::storeserver
