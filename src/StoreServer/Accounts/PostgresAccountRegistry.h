// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "StoreServer/Accounts/AccountRegistry.h"

#include <memory>

namespace vt::cloud::postgres {
class PgConnection;
class PostgresStore;
}  // namespace vt::cloud::postgres

namespace vt::storeserver {

// The registry of a server with the PostgreSQL storage, in the store's own database: its users
// are users of both environments' stores (the row rules know them by that, and the directory
// by the addresses verified for them), and their devices, enrolment codes and the ticket key
// are in the production store's server tables. It works through the server's pool of
// connections, in transactions that name no user, as the server's tables require.
class PostgresAccountRegistry final : public AccountRegistry {
public:
    // `store`: the production environment's store of this server.
    explicit PostgresAccountRegistry(std::shared_ptr<cloud::postgres::PostgresStore> store);
    ~PostgresAccountRegistry() override;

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
    std::shared_ptr<cloud::postgres::PostgresStore> store_;
};

}  // namespace vt::storeserver
