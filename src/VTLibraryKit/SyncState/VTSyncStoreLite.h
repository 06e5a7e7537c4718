// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/Result.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Foundation/Value.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace vt {

class StoreStatement;

// The one error of the sync-state store; `description()` is what callers log.
struct StoreError {
    enum class Kind { open, sql };
    Kind kind = Kind::sql;
    std::string message;

    static StoreError open(std::string message) { return {Kind::open, std::move(message)}; }
    static StoreError sql(std::string message) { return {Kind::sql, std::move(message)}; }
    std::string description() const;
    bool operator==(const StoreError&) const = default;
};

template <class T>
using StoreResult = Result<T, StoreError>;

// The local memory of library sync ("library.sqlite"): for every enrolled folder and every
// photo in it, what this installation last saw on disk, what it last sent and what it still
// owes. Every statement runs synchronously on the store's own serial queue; none of its
// operations may be called from that queue. A transaction spans several operations, and
// keeping other callers out meanwhile is the caller's duty.
class VTSyncStoreLite {
public:
    struct FolderRow {
        UUID folderID;
        std::string macPath;
        std::string displayPath;
        std::string rootName;
        std::string zoneName;  // never empty when read: '' reads as the library zone
        bool operator==(const FolderRow&) const = default;
    };

    struct AssetRow {
        UUID assetID;
        UUID folderID;
        std::string relativePath;
        std::string rootPath;
        std::int64_t byteSize = 0;
        Date fileModifiedAt{};
        std::string fingerprint;
        std::string xmpDigest;
        std::optional<Date> xmpModifiedAt;
        std::optional<Date> thumbUploadedForMtime;
        std::optional<Date> proxyUploadedForMtime;
        std::int64_t thumbTiersUploaded = 0;
        std::int64_t pendingMask = 0;
        std::optional<std::string> recordChangeTag;
        bool operator==(const AssetRow&) const = default;
    };

    // Work still owed to the cloud, kept in `pendingMask`.
    struct Pending {
        static constexpr std::int64_t record = 1;
        static constexpr std::int64_t thumb = 2;
        static constexpr std::int64_t proxy = 4;
        static constexpr std::int64_t xmp = 8;
    };

    // Thumbnail tiers saved for a modification date, kept in `thumbTiersUploaded`.
    struct ThumbTier {
        static constexpr std::int64_t t256 = 1;
        static constexpr std::int64_t t512 = 2;
        static constexpr std::int64_t t1024 = 4;
        static constexpr std::int64_t t2048 = 8;
        static constexpr std::int64_t all = 15;
        // The bit of a tier's long edge; 0 for any size that is not a tier.
        static std::int64_t bit(int longEdge);
    };

    // Opens or creates the database and brings its schema up to date. Creates no folders.
    static StoreResult<std::unique_ptr<VTSyncStoreLite>> open(const std::filesystem::path& file,
                                                              const std::string& queueLabel);
    ~VTSyncStoreLite();
    VTSyncStoreLite(const VTSyncStoreLite&) = delete;
    VTSyncStoreLite& operator=(const VTSyncStoreLite&) = delete;

    const platform::QueuePtr& queue() const { return queue_; }

    // Transactions. rollback never fails and does nothing outside a transaction.
    StoreResult<void> begin();
    StoreResult<void> commit();
    void rollback();

    // The key-value table; an empty value reads as none.
    StoreResult<std::optional<Bytes>> metaValue(const std::string& key);
    // Nothing deletes the key.
    StoreResult<void> setMetaValue(const std::optional<Bytes>& value, const std::string& key);

    // Folder rows. An upsert keeps the zone the table holds: zones change only through setZoneName.
    StoreResult<void> upsertFolder(const FolderRow& row);
    StoreResult<std::optional<FolderRow>> folder(const UUID& folderID);
    StoreResult<std::optional<FolderRow>> folderWithMacPath(const std::string& macPath);
    StoreResult<std::vector<FolderRow>> allFolders();
    StoreResult<std::vector<FolderRow>> foldersInZone(const std::string& zoneName);
    StoreResult<std::vector<FolderRow>> subfolders(const FolderRow& folder, bool includingItself);
    // The nearest folder of the same root above this one whose zone is a shared folder's.
    StoreResult<std::optional<FolderRow>> enclosingSharedFolder(const FolderRow& folder);
    StoreResult<void> setZoneName(const std::string& zoneName, const UUID& folderID);
    // The folder's photo rows and the folder row, both or neither.
    StoreResult<void> deleteFolder(const UUID& folderID);

    // Photo rows. An upsert replaces every column of an existing row.
    StoreResult<void> upsertAsset(const AssetRow& row);
    StoreResult<std::optional<AssetRow>> asset(const UUID& assetID);
    StoreResult<std::optional<AssetRow>> assetAtPath(const std::string& rootPath, const std::string& relativePath);
    StoreResult<std::vector<AssetRow>> assetsWithFingerprint(const std::string& fingerprint);
    StoreResult<std::vector<AssetRow>> assetsInFolder(const UUID& folderID);
    // Rows with pending work, oldest file first; a negative limit means all.
    StoreResult<std::vector<AssetRow>> pendingAssets(std::int64_t limit);
    StoreResult<void> markPending(std::int64_t bits, const UUID& assetID);
    StoreResult<void> clearPending(std::int64_t bits, const UUID& assetID);
    StoreResult<void> setXMPDigest(const std::string& digest, const std::optional<Date>& modifiedAt,
                                   const UUID& assetID);
    StoreResult<void> setRecordChangeTag(const std::optional<std::string>& tag, const UUID& assetID);
    StoreResult<void> deleteAsset(const UUID& assetID);

    // A photo record fetched while its photo was not on this computer: fetched again once a
    // photo with its content fingerprint arrives.
    struct MissedRecord {
        UUID assetID;
        std::string zoneName;
        std::string fingerprint;
        bool operator==(const MissedRecord&) const = default;
    };
    // Notes the record, not waiting for a recheck (again).
    StoreResult<void> noteMissedRecord(const MissedRecord& record);
    StoreResult<void> forgetMissedRecord(const UUID& assetID, const std::string& zoneName);
    // Every zone's record of the photo.
    StoreResult<void> forgetMissedRecords(const UUID& assetID);
    // Marks the records with that (non-empty) fingerprint for a recheck; answers how many
    // were not marked before.
    StoreResult<std::int64_t> markMissedRecordsForRecheck(const std::string& fingerprint);
    StoreResult<std::vector<MissedRecord>> missedRecordsToRecheck();
    StoreResult<std::int64_t> missedRecordCount();

    // When the sidecar document the photo's row holds reached the server, by the server's
    // clock; nothing when unknown.
    StoreResult<void> setDocumentReachedServer(const UUID& assetID, Date reachedAt);
    StoreResult<std::optional<Date>> documentReachedServer(const UUID& assetID);

    // Sign-out: every photo, folder, missed-record, document and meta row goes except the installation's
    // "deviceUUID", which names this installation whatever the account.
    StoreResult<void> resetAll();

    static constexpr const char* deviceUUIDKey = "deviceUUID";

private:
    VTSyncStoreLite(sqlite3* db, platform::QueuePtr queue);

    template <class F>
    auto onQueue(F&& body) -> decltype(body());

    StoreResult<void> exec(const std::string& sql);
    StoreResult<StoreStatement> prepare(const std::string& sql);
    StoreError lastError() const;
    StoreResult<void> configure();
    StoreResult<void> createSchema();
    StoreResult<void> ensureColumn(const std::string& column, const std::string& table, const std::string& declaration);
    StoreResult<void> write(StoreStatement& statement);
    template <class Bind>
    StoreResult<std::vector<AssetRow>> readAssets(const char* sql, Bind bind);
    template <class Bind>
    StoreResult<void> run(const char* sql, Bind bind);
    StoreResult<std::vector<FolderRow>> readFolders(const std::string& sql, const std::string& parameter);

    sqlite3* db_ = nullptr;
    platform::QueuePtr queue_;
};

}  // namespace vt
