// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Backend/CloudBackend.h"
#include "Cloud/Core/DirectoryEntry.h"
#include "Cloud/Core/SharedStatements.h"
#include "Cloud/Core/StoreBackend.h"
#include "Cloud/Values/Environment.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

namespace vt::cloud::postgres {

class PgConnection;
class LargeObjectAssets;
class PostgresStore;

// One user of the store server, on PostgreSQL (resources/cloud/postgresql-schema-1.sql): the
// embedded store's tables in a schema per environment. Each request borrows a connection of the
// server's pool (PostgresStore) and names the user at the start of each of its transactions;
// the database's row-level security then decides what he reads and writes, as a second wall
// behind the server's own checks. Zone sequences are taken with the zone row locked, changes
// are signalled by NOTIFY to every server, and assets are large objects streamed in chunks.
class PostgresBackend final : public StoreBackend {
public:
    using DirectoryEntry = cloud::DirectoryEntry;
    static constexpr double unusedBlobLifetimeSeconds = 3600;

    // "vantrel_development" or "vantrel_production".
    static std::string schemaName(Environment environment);

    ~PostgresBackend() override;

    CloudResult<std::vector<RecordZone>> fetchAllZones(DatabaseScope) override;
    CloudResult<QueryPage> query(DatabaseScope, const Query&, const std::optional<QueryCursor>&) override;
    void setRemoteChangeHandler(std::function<void()> handler) override;
    void setAvailabilityHandler(std::function<void(bool)> handler) override;

    // Removes blobs unused for an hour; marks newly unused ones.
    void sweepUnusedAssets();

private:
    friend class PostgresStore;
    struct Lent;
    struct ZoneWriter;
    struct RecordWriter;
    struct ShareWriter;
    // The column naming a user in share_participants and shared_zone_removals.
    static constexpr const char* participantColumn = "member";
    PostgresBackend(std::shared_ptr<PostgresStore> store, std::string me);
    // The user's first request: his user row, his default zone and his directory entry.
    std::optional<CloudError> enter(const std::string& userName, const DirectoryEntry& entry);

    std::unique_ptr<RequestResources> requestResources() override;
    std::unique_ptr<ReadSnapshot> readSnapshot() override;
    // Writing also locks the zone's row until the commit.
    CloudResult<StoredZone> resolveZone(DatabaseScope, const ZoneID&, bool forWriting) override;
    std::optional<StoredRecord> readRecord(const StoredZone& zone, const std::string& name) override;
    Result<Asset> fetchAsset(const std::string& hash, std::uint64_t size) override;
    std::optional<CloudError> lostRead() override;
    void readZoneChanges(const StoredZone& zone, ZoneChangeList& list) override;
    DatabaseChanges readDatabaseChanges(DatabaseScope scope, DatabaseChangeList& list) override;
    std::unique_ptr<ZoneWrites> zoneWrites(DatabaseScope scope) override;
    std::unique_ptr<RecordWrites> recordWrites(DatabaseScope scope) override;
    std::unique_ptr<ShareStorage> shareStorage() override;

    double now() const;
    // The error a failed statement or commit stands for.
    CloudError serverError() const;
    void noteZoneChanged(std::int64_t zone, bool deleted);
    void sweepNowAndThen();

    // The handlers the user's back end was given; the store's listener calls them.
    struct Handlers {
        std::mutex mutex;
        std::function<void()> onChange;
        std::function<void(bool)> onAvailability;
    };

    std::shared_ptr<PostgresStore> store_;
    // During a request: the connection it borrowed, and what works on it.
    PgConnection* db_ = nullptr;
    std::unique_ptr<StatementZoneStorage<PgConnection>> zones_;
    std::unique_ptr<LargeObjectAssets> assets_;
    std::shared_ptr<Handlers> handlers_ = std::make_shared<Handlers>();
    std::once_flag watched_;
    std::shared_ptr<void> watching_;
};

}  // namespace vt::cloud::postgres
