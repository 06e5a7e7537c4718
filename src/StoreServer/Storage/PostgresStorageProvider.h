// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "StoreServer/Config/ServerConfiguration.h"
#include "StoreServer/Storage/StorageProvider.h"

#include <memory>
#include <string>

namespace vt::cloud::postgres {
class PostgresStore;
}

namespace vt::storeserver {

// The PostgreSQL storage: one store per environment in one database, reached as the server's
// own role, each with one pool of connections for all users (PostgresStore).
class PostgresStorageProvider final : public StorageProvider {
public:
    // `connection`: a libpq connection string without a password, for the server's role. The
    // stores keep `limits`' bounds, and each transaction's lock wait and pauses within their
    // bounds.
    static cloud::CloudResult<std::shared_ptr<PostgresStorageProvider>> open(const std::string& connection,
                                                                            const ServerLimits& limits = {});
    ~PostgresStorageProvider() override;

    cloud::CloudResult<std::shared_ptr<cloud::CloudBackend>> open(const UserAccount& user, cloud::Environment environment) override;
    std::optional<std::uint64_t> blobBytesHeld(const std::string& userName, cloud::Environment environment) override;
    cloud::CloudResult<cloud::Asset> openBlob(const std::string& userName, cloud::Environment environment,
                                              const std::string& contentHash, std::uint64_t size) override;

    // The store of one environment (the production one keeps the account registry).
    const std::shared_ptr<cloud::postgres::PostgresStore>& store(cloud::Environment environment) const;

private:
    PostgresStorageProvider(std::shared_ptr<cloud::postgres::PostgresStore> development,
                            std::shared_ptr<cloud::postgres::PostgresStore> production);
    std::shared_ptr<cloud::postgres::PostgresStore> development_;
    std::shared_ptr<cloud::postgres::PostgresStore> production_;
};

}  // namespace vt::storeserver
