// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Client/Database.h"
#include "Cloud/Values/Share.h"
#include "Platform/Foundation/Result.h"
#include "Platform/Foundation/UUID.h"
#include "VTLibraryKit/Records/VTFileAsset.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vt {

// recordsLeftBehind: a migration ran to its end, but some folder still has records in the
// source zone; running it again moves them.
enum class VTFolderShareCoreError { shareWithoutURL, shareMissing, recordsLeftBehind };

// A failure of a folder-share operation: the cloud's error unchanged, one of our own, or a
// local file error (the migration's temporary folder).
using VTFolderShareFailure = std::variant<cloud::CloudError, VTFolderShareCoreError, Error>;
template <class T>
using VTFolderShareResult = Result<T, VTFolderShareFailure>;

// One folder to migrate: its own photos only; each subfolder is a unit of its own.
struct VTFolderShareUnit {
    UUID folderID;
    std::vector<UUID> assetIDs;

    bool operator==(const VTFolderShareUnit&) const = default;
};

struct VTFolderShareMigrationReport {
    std::int64_t total = 0;
    std::int64_t migrated = 0;
    std::int64_t missing = 0;

    bool operator==(const VTFolderShareMigrationReport&) const = default;
};

// The cloud side of sharing a folder through a zone of its own: zones, the zone-wide share,
// its participants, and moving a folder's records between zones. Holds no state; every
// operation names the database it works on. The blocking forms are for worker queues; the
// others run there and answer on the given queue (the container's answer queue by default).
namespace VTFolderShareCore {

using DatabasePtr = std::shared_ptr<const cloud::Database>;
template <class T>
using Completion = std::function<void(VTFolderShareResult<T>)>;
using LogSink = std::function<void(const std::string&)>;
using ProgressCallback = std::function<void(std::int64_t done, std::int64_t total)>;
using UnitCallback = std::function<void(const VTFolderShareUnit&)>;

inline constexpr std::size_t copyBatchSize = 20;
inline constexpr std::size_t deleteBatchSize = 400;

std::string participantID(const cloud::ShareParticipant& participant);
std::optional<std::string> participantDisplayName(const cloud::ShareParticipant& participant);
// Given and family name joined by a space, empty parts dropped.
std::string formattedPersonName(const cloud::UserIdentity& identity);

cloud::ZoneID zoneID(const std::string& zoneName);
cloud::ZoneID proxyZoneID(const cloud::ZoneID& zone);

// Zones and shares. zoneExists answers true, false (the zone is absent: 26 or 11) or the
// error; deleteZoneIfPresent deletes nothing on any other fetch error and reports it.
VTFolderShareResult<void> createZoneBlocking(const cloud::ZoneID& zone, const cloud::Database& database);
VTFolderShareResult<void> deleteZoneBlocking(const cloud::ZoneID& zone, const cloud::Database& database);
VTFolderShareResult<bool> zoneExistsBlocking(const cloud::ZoneID& zone, const cloud::Database& database);
VTFolderShareResult<bool> deleteZoneIfPresentBlocking(const cloud::ZoneID& zone, const cloud::Database& database);
VTFolderShareResult<std::optional<cloud::Share>> fetchZoneShareBlocking(const cloud::ZoneID& zone,
                                                                         const cloud::Database& database);
VTFolderShareResult<cloud::Share> createZoneShareBlocking(const cloud::ZoneID& zone, const std::string& title,
                                                          const cloud::Database& database);
VTFolderShareResult<void> deleteShareBlocking(const cloud::Share& share, const cloud::Database& database);
// The changed (removed) participant's display name; nothing, and nothing sent, when no
// participant but the owner has the id.
VTFolderShareResult<std::optional<std::string>> setPermissionBlocking(std::int64_t permission, const std::string& participantID,
                                                                      const cloud::Share& share,
                                                                      const cloud::Database& database);
VTFolderShareResult<std::optional<std::string>> removeParticipantBlocking(const std::string& participantID,
                                                                          const cloud::Share& share,
                                                                          const cloud::Database& database);

void createZone(cloud::ZoneID zone, DatabasePtr database, Completion<void> done, platform::QueuePtr queue = nullptr);
void deleteZone(cloud::ZoneID zone, DatabasePtr database, Completion<void> done, platform::QueuePtr queue = nullptr);
void zoneExists(cloud::ZoneID zone, DatabasePtr database, Completion<bool> done, platform::QueuePtr queue = nullptr);
void deleteZoneIfPresent(cloud::ZoneID zone, DatabasePtr database, Completion<bool> done,
                         platform::QueuePtr queue = nullptr);
void fetchZoneShare(cloud::ZoneID zone, DatabasePtr database, Completion<std::optional<cloud::Share>> done,
                    platform::QueuePtr queue = nullptr);
void createZoneShare(cloud::ZoneID zone, std::string title, DatabasePtr database, Completion<cloud::Share> done,
                     platform::QueuePtr queue = nullptr);
void deleteShare(cloud::Share share, DatabasePtr database, Completion<void> done, platform::QueuePtr queue = nullptr);
void setPermission(std::int64_t permission, std::string participantID, cloud::Share share, DatabasePtr database,
                   Completion<std::optional<std::string>> done, platform::QueuePtr queue = nullptr);
void removeParticipant(std::string participantID, cloud::Share share, DatabasePtr database,
                       Completion<std::optional<std::string>> done, platform::QueuePtr queue = nullptr);

// Migration between two zones of one database.
std::vector<std::pair<cloud::RecordID, cloud::RecordID>> migrationPlan(const UUID& folderID,
                                                                       const std::vector<UUID>& assetIDs,
                                                                       const cloud::ZoneID& source,
                                                                       const cloud::ZoneID& target, bool withProxies);
std::optional<cloud::Record> migratedRecord(const cloud::Record& fetched, const cloud::RecordID& target,
                                            const std::filesystem::path& temporaryFolder, const LogSink& log);
VTFileAsset copyAssetForMigration(const VTFileAsset& asset, const std::filesystem::path& temporaryFolder,
                                  const std::string& fileName, const LogSink& log);
VTFolderShareResult<std::set<cloud::RecordID>> saveMigratedRecords(const std::vector<cloud::Record>& records,
                                                                   const cloud::Database& database,
                                                                   const LogSink& log);
VTFolderShareResult<VTFolderShareMigrationReport> migrateBlocking(const std::vector<VTFolderShareUnit>& units,
                                                                  const cloud::ZoneID& source,
                                                                  const cloud::ZoneID& target,
                                                                  const cloud::Database& database, bool withProxies,
                                                                  const LogSink& log = {},
                                                                  const ProgressCallback& progress = {},
                                                                  const UnitCallback& unitDone = {});
VTFolderShareResult<VTFolderShareMigrationReport> migrateFolderBlocking(const UUID& folderID,
                                                                        const std::vector<UUID>& assetIDs,
                                                                        const cloud::ZoneID& source,
                                                                        const cloud::ZoneID& target,
                                                                        const cloud::Database& database,
                                                                        const LogSink& log = {},
                                                                        const ProgressCallback& progress = {});
// Runs on a worker queue of its own; the callbacks are called there, the answer on `queue`.
void migrate(std::vector<VTFolderShareUnit> units, cloud::ZoneID source, cloud::ZoneID target, DatabasePtr database,
             bool withProxies, LogSink log, ProgressCallback progress, UnitCallback unitDone,
             Completion<VTFolderShareMigrationReport> done, platform::QueuePtr queue = nullptr);

}  // namespace VTFolderShareCore

}  // namespace vt
