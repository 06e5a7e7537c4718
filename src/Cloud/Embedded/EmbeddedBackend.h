// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Backend/CloudBackend.h"
#include "Cloud/Core/DirectoryEntry.h"
#include "Cloud/Core/SharedStatements.h"
#include "Cloud/Core/StoreBackend.h"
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
class EmbeddedBackend final : public StoreBackend {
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

    CloudResult<std::vector<RecordZone>> fetchAllZones(DatabaseScope) override;
    CloudResult<QueryPage> query(DatabaseScope, const Query&, const std::optional<QueryCursor>&) override;
    void setRemoteChangeHandler(std::function<void()> handler) override;

    // Files whose bytes were checked against their hashes as they arrived (a store server's
    // uploads), taken into the blob folder by a rename as if this user had uploaded them: made
    // durable together first, so that their syncs share the file system's commits. A file that
    // cannot be taken stays where it is, for a save to copy as any other.
    void adoptCheckedFiles(const std::vector<AssetStore::CheckedFile>& files);

    // Removes blobs unused for an hour; marks newly unused ones. Also runs after writes.
    void sweepUnusedAssets();
    const std::filesystem::path& accountFolder() const { return folder_; }

private:
    struct ZoneWriter;
    struct RecordWriter;
    struct ShareWriter;
    // The column naming a user in share_participants and shared_zone_removals.
    static constexpr const char* participantColumn = "user";
    EmbeddedBackend(Options options, std::unique_ptr<SQLiteConnection> db);

    std::unique_ptr<ReadSnapshot> readSnapshot() override;
    CloudResult<StoredZone> resolveZone(DatabaseScope, const ZoneID&, bool forWriting) override;
    std::optional<StoredRecord> readRecord(const StoredZone& zone, const std::string& name) override;
    Result<Asset> fetchAsset(const std::string& hash, std::uint64_t size) override;
    void readZoneChanges(const StoredZone& zone, ZoneChangeList& list) override;
    DatabaseChanges readDatabaseChanges(DatabaseScope scope, DatabaseChangeList& list) override;
    std::unique_ptr<ZoneWrites> zoneWrites(DatabaseScope scope) override;
    std::unique_ptr<RecordWrites> recordWrites(DatabaseScope scope) override;
    std::unique_ptr<ShareStorage> shareStorage() override;

    double now() const;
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
    AssetStore assets_;
    std::unique_ptr<SQLiteConnection> db_;
    std::unique_ptr<StatementZoneStorage<SQLiteConnection>> zones_;
    std::unique_ptr<ChangeSignal> signal_;
};

}  // namespace vt::cloud::embedded
