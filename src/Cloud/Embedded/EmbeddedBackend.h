// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Backend/CloudBackend.h"
#include "Cloud/Core/DirectoryEntry.h"
#include "Cloud/Core/SharedStatements.h"
#include "Cloud/Core/StoreRules.h"
#include "Cloud/Core/StoredRecord.h"
#include "Cloud/Embedded/AssetStore.h"
#include "Cloud/Values/Environment.h"
#include "Platform/Dispatch/Clock.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

namespace vt::cloud::embedded {

class SQLiteConnection;
class ChangeSignal;

// The default back end: one SQLite store (cloud.sqlite, WAL) and a blob folder inside an
// account folder that several processes may use at once. Every write is one BEGIN IMMEDIATE
// transaction, so a batch is whole or absent even when its process is killed.
class EmbeddedBackend final : public CloudBackend {
public:
    struct Options {
        std::filesystem::path accountFolder;
        std::string userName;
        // Reads "now" for dates and the blob sweep; the process clock when null.
        platform::Clock* clock = nullptr;
        // Where the store reports what it did to files it found too open; stderr when null.
        std::function<void(const std::string&)> log = nullptr;
    };
    using DirectoryEntry = cloud::DirectoryEntry;
    // Blobs that no record has used for this long are removed.
    static constexpr double unusedBlobLifetimeSeconds = 3600;
    // The store's user_version once its reference index is filled: stores from before the
    // index get it filled once, by the first process that opens them.
    static constexpr int referenceIndexVersion = 1;

    static CloudResult<std::shared_ptr<EmbeddedBackend>> open(Options options, DirectoryEntry entry = {});
    // $XDG_DATA_HOME/Plumbrook/Cloud/<Development|Production>
    static std::filesystem::path defaultAccountFolder(Environment environment);
    // The user record name a user name is known by.
    static std::string userRecordName(const std::string& userName);

    ~EmbeddedBackend() override;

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
    CloudResult<Share> fetchShare(DatabaseScope, const ZoneID&) override;
    CloudResult<Share> saveShare(const Share&) override;
    CloudResult<void> deleteShareOf(DatabaseScope, const ZoneID&) override;
    CloudResult<ShareMetadata> fetchShareMetadata(const std::string& url) override;
    CloudResult<ShareMetadata> acceptShare(const std::string& url) override;
    CloudResult<UserIdentity> lookUpIdentityByEmail(const std::string& email) override;
    CloudResult<UserIdentity> lookUpIdentityByRecordID(const RecordID& userRecordID) override;
    CloudResult<UserIdentity> lookUpIdentityByPhoneNumber(const std::string& phoneNumber) override;

    // Removes blobs unused for an hour; marks newly unused ones. Also runs after writes.
    void sweepUnusedAssets();
    const std::filesystem::path& accountFolder() const { return folder_; }

private:
    CloudResult<ZoneChanges> changesOfZone(DatabaseScope, const ZoneID&, const std::optional<ChangeToken>&,
                                           const std::optional<std::vector<std::string>>& desiredKeys);
    using ZoneRow = StoredZone;
    struct ZoneWriter;
    struct RecordWriter;
    struct ShareWriter;
    // The column naming a user in share_participants and shared_zone_removals.
    static constexpr const char* participantColumn = "user";
    EmbeddedBackend(Options options, std::unique_ptr<SQLiteConnection> db);

    double now() const;
    // The zone a caller may read, or write, in a scope.
    CloudResult<ZoneRow> resolveZone(DatabaseScope, const ZoneID&, bool forWriting);
    CloudResult<Record> loadRecord(std::int64_t zone, const ZoneID& clientZone, const std::string& name,
                                     const std::optional<std::vector<std::string>>& desiredKeys);
    CloudResult<Record> materialize(StoredRecord row, const std::optional<std::vector<std::string>>& desiredKeys);
    void noteZoneChanged(std::int64_t zone, bool deleted);
    // The caller proved to hold these bytes by uploading them.
    void noteUploaded(const std::string& hash, std::uint64_t size);
    // A record in `zone` may list `hash`: its writer uploaded the bytes, or the zone lists them.
    bool mayList(std::int64_t zone, const std::string& hash);
    // Whose processes learn of a change to the zone: its owner and accepted participants;
    // for the public zone, the writer's own devices only.
    void addAudience(std::int64_t zone, std::set<std::string>& audience);

    Options options_;
    std::filesystem::path folder_;
    std::string me_;
    StoredNames names_{me_};
    AssetStore assets_;
    std::unique_ptr<SQLiteConnection> db_;
    std::unique_ptr<StatementZoneStorage<SQLiteConnection>> zones_;
    std::unique_ptr<ChangeSignal> signal_;
    std::recursive_mutex mutex_;
};

}  // namespace vt::cloud::embedded
