// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Core/ConnectionPool.h"
#include "GalleryServer/ChannelChanges.h"
#include "GalleryServer/GalleryStore.h"

namespace vt::cloud::postgres {
class PgConnection;
}

namespace vt::gallery {

using cloud::ConnectionPool;

// The public zone on a PostgreSQL server, read as a role that may only SELECT (the schema
// script's "vantrel_gallery"); every session is also read-only, so nothing this server does
// can change the store.
class PostgresGalleryStore final : public GalleryStore {
public:
    static constexpr const char* defaultRole = "vantrel_gallery";
    // The schema version whose read functions (by ID, by reference) the queries use.
    static constexpr int requiredSchemaVersion = 8;

    PostgresGalleryStore(std::string connection, std::string role);
    ~PostgresGalleryStore() override;

    StoreResult<cloud::Record> fetch(cloud::Environment, const std::string& recordName) override;
    StoreResult<std::vector<cloud::Record>> referencing(cloud::Environment, const std::string& recordType,
                                                        const std::string& field, const std::string& target) override;
    StoreResult<std::unique_ptr<AssetReader>> openAsset(cloud::Environment, const std::string& contentHash) override;
    PublisherChanges* changes(cloud::Environment environment) override {
        return environment == cloud::Environment::development ? &developmentChanges_ : &productionChanges_;
    }

private:
    using Pool = ConnectionPool<cloud::postgres::PgConnection>;
    Pool& pool(cloud::Environment environment) { return environment == cloud::Environment::development ? development_ : production_; }
    StoreResult<Pool::Lease> borrow(cloud::Environment environment);

    Pool development_;
    Pool production_;
    ChannelChanges developmentChanges_;
    ChannelChanges productionChanges_;
};

}  // namespace vt::gallery
