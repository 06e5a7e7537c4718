// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Backend/CloudBackend.h"
#include "Cloud/Core/DirectoryEntry.h"
#include "Cloud/Core/SharedStatements.h"
#include "Cloud/Core/StoreRules.h"
#include "Cloud/Core/StoredRecord.h"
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
class PostgresBackend final : public CloudBackend {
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
    // The channel that a user's change notifications of an environment go to.
    static std::string channelName(Environment environment, const std::string& userRecordName);

    ~PostgresBackend() override;

    CloudResult<RecordID> userRecordID() override;
    std::vector<ItemResult<ZoneID, RecordZone>> saveZones(DatabaseScope, const std::vector<RecordZone>&) override;
    std::vector<ItemResult<ZoneID, ZoneID>> deleteZones(DatabaseScope, const std::vector<ZoneID>&) override;
    std::vector<ItemResult<ZoneID, RecordZone>> fetchZones(DatabaseScope, const std::vector<ZoneID>&) override;
    CloudResult<std::vector<RecordZone>> fetchAllZones(DatabaseScope) override;
    std::vector<ItemResult<RecordID, Record>> fetchRecords(
        DatabaseScope, const std::vector<RecordID>&, const std::optional<std::vector<std::string>>&) override;
    ModifyResult modifyRecords(DatabaseScope, const ModifyRequest&) override;
    CloudResult<QueryPage> query(DatabaseScope, const Query&, const std::optional<QueryCursor>&) override;
    CloudResult<ZoneChanges> fetchZoneChanges(DatabaseScope, const ZoneID&, const std::optional<ChangeToken>&) override;
    CloudResult<ZoneChanges> fetchZoneChangesWithKeys(DatabaseScope, const ZoneID&, const std::optional<ChangeToken>&,
                                                      const std::vector<std::string>& desiredKeys) override;
    CloudResult<DatabaseChanges> fetchDatabaseChanges(DatabaseScope, const std::optional<ChangeToken>&) override;
    void setRemoteChangeHandler(std::function<void()> handler) override;
    void setAvailabilityHandler(std::function<void(bool)> handler) override;
    CloudResult<Share> fetchShare(DatabaseScope, const ZoneID&) override;
    CloudResult<Share> saveShare(const Share&) override;
    CloudResult<void> deleteShareOf(DatabaseScope, const ZoneID&) override;
    CloudResult<ShareMetadata> fetchShareMetadata(const std::string& url) override;
    CloudResult<ShareMetadata> acceptShare(const std::string& url) override;
    CloudResult<UserIdentity> lookUpIdentityByEmail(const std::string& email) override;
    CloudResult<UserIdentity> lookUpIdentityByRecordID(const RecordID& userRecordID) override;
    CloudResult<UserIdentity> lookUpIdentityByPhoneNumber(const std::string& phoneNumber) override;

    // Removes blobs unused for an hour; marks newly unused ones.
    void sweepUnusedAssets();

private:
    CloudResult<ZoneChanges> changesOfZone(DatabaseScope, const ZoneID&, const std::optional<ChangeToken>&,
                                           const std::optional<std::vector<std::string>>& desiredKeys);
    using ZoneRow = StoredZone;
    struct ZoneWriter;
    struct RecordWriter;
    struct ShareWriter;
    // The column naming a user in share_participants and shared_zone_removals.
    static constexpr const char* participantColumn = "member";
    PostgresBackend(Options options, std::unique_ptr<PgConnection> db, std::string me);

    double now() const;
    // The error a failed statement or commit stands for.
    CloudError serverError() const;
    CloudResult<ZoneRow> resolveZone(DatabaseScope, const ZoneID&, bool forWriting);
    CloudResult<Record> loadRecord(std::int64_t zone, const ZoneID& clientZone, const std::string& name,
                                     const std::optional<std::vector<std::string>>& desiredKeys);
    CloudResult<Record> materialize(StoredRecord row, const std::optional<std::vector<std::string>>& desiredKeys);
    void noteZoneChanged(std::int64_t zone, bool deleted);
    void sweepNowAndThen();

    Options options_;
    std::string me_;
    StoredNames names_{me_};
    std::unique_ptr<PgConnection> db_;
    std::unique_ptr<StatementZoneStorage<PgConnection>> zones_;
    std::unique_ptr<LargeObjectAssets> assets_;
    std::unique_ptr<PgChangeListener> listener_;
    std::chrono::steady_clock::time_point lastSweep_{};
    std::recursive_mutex mutex_;
};

}  // namespace vt::cloud::postgres
