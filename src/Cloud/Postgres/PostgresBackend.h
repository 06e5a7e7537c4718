// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Backend/CloudBackend.h"
#include "Cloud/Core/DirectoryEntry.h"
#include "Cloud/Core/SharedStatements.h"
#include "Cloud/Core/StoreBackend.h"
#include "Cloud/Values/Environment.h"
#include "Platform/Dispatch/Clock.h"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace vt::cloud::postgres {

class PgConnection;
class PgChangeListener;
class LargeObjectAssets;

// The server back end: the embedded store's tables in a PostgreSQL schema per environment
// (resources/cloud/postgresql-schema-1.sql). Each user connects as their own role and the
// server's row-level security decides what that role reads and writes, so the rules hold
// for a client that does not keep them. Zone sequences are taken with the zone row locked,
// changes are signalled by NOTIFY, and assets are large objects streamed in chunks.
class PostgresBackend final : public StoreBackend {
public:
    struct Options {
        // A libpq connection string or URI, without a password (libpq reads ~/.pgpass or
        // the service file for one).
        std::string connection;
        // The role to connect as; empty means the one the connection string or libpq picks.
        std::string userName;
        Environment environment = Environment::development;
        // Reads "now" for dates; the process clock when null.
        platform::Clock* clock = nullptr;
    };
    using DirectoryEntry = cloud::DirectoryEntry;
    static constexpr double unusedBlobLifetimeSeconds = 3600;

    static CloudResult<std::shared_ptr<PostgresBackend>> open(Options options, DirectoryEntry entry = {});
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
    struct ZoneWriter;
    struct RecordWriter;
    struct ShareWriter;
    // The column naming a user in share_participants and shared_zone_removals.
    static constexpr const char* participantColumn = "member";
    PostgresBackend(Options options, std::unique_ptr<PgConnection> db, std::string me, std::string channel);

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

    Options options_;
    std::unique_ptr<PgConnection> db_;
    std::unique_ptr<StatementZoneStorage<PgConnection>> zones_;
    std::unique_ptr<LargeObjectAssets> assets_;
    std::unique_ptr<PgChangeListener> listener_;
    std::chrono::steady_clock::time_point lastSweep_{};
};

}  // namespace vt::cloud::postgres
