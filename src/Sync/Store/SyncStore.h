// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/Result.h"
#include "Sync/Store/ScanApplyCounts.h"
#include "Sync/Store/ScanDelta.h"
#include "VTLibraryKit/SyncState/VTSyncStoreLite.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace vt::platform {
class ProcessLock;
}

namespace vt {

// The program's one handle on the sync-state database. It opens "library.sqlite" lazily on
// first use and remembers a failed open for the rest of the process (sync then stays off
// while everything else runs), except one refused because another process holds the store. Every use of the database runs on its serial queue
// "com.vantrel.sync.store"; a body already running there may call further operations,
// which then run inline. Errors carry the description that callers log.
class SyncStore : public std::enable_shared_from_this<SyncStore> {
public:
    using FolderRow = VTSyncStoreLite::FolderRow;
    using AssetRow = VTSyncStoreLite::AssetRow;

    static constexpr const char* queueLabel = "com.vantrel.sync.store";
    static constexpr const char* databaseQueueLabel = "com.vantrel.sync.sqlite";
    static constexpr const char* databaseFileName = "library.sqlite";

    // The process-wide instance, created on first use and never torn down.
    static SyncStore& shared();
    // Application Support/Plumbrook/sync; not created here.
    static std::filesystem::path syncDirectory();

    // Tests give a folder of their own; by default the sync directory, read at the open.
    // Make instances with std::make_shared: asynchronous bodies hold them weakly.
    explicit SyncStore(std::optional<std::filesystem::path> directory = std::nullopt);
    ~SyncStore();
    SyncStore(const SyncStore&) = delete;
    SyncStore& operator=(const SyncStore&) = delete;

    // Held by the process whose store is open on the folder; a second process cannot open it.
    static constexpr const char* lockFileName = ".lock";
    // The failure of an open while another process holds the folder; unlike other failures it
    // is not remembered, so the store opens once that process has ended.
    static bool isHeldElsewhere(const Error& error);

    // The folder that holds "library.sqlite" (given or the sync directory).
    std::filesystem::path directory() const { return directory_.value_or(syncDirectory()); }

    // The open store; only on the store queue.
    Result<VTSyncStoreLite*> open();

    // Runs the body against the open store under the queue rule and hands back its result.
    template <class F>
    auto withOpenStore(F&& body);
    // Queues the body without waiting; a failure is logged and dropped. Nothing runs once the
    // store is gone.
    void performAsync(std::function<StoreResult<void>(VTSyncStoreLite&)> body);

    // The installation's device UUID; a missing or unreadable one is replaced and stored.
    Result<UUID> deviceUUID();
    // The private engine's saved state; nothing on any failure.
    std::optional<Bytes> engineState();

    // The engines fetch a record once: one fetched while its photo was not here is not read
    // again by themselves. The applier notes such a record in the store's missed records; a
    // scan whose photos match one marks it for a recheck, and the engine controller fetches
    // the marked records again. Older builds noted only that some record was skipped
    // (photoMissedKey) and owed a fetch of everything (refetchOwedKey): a store carrying
    // either is read whole once, which fills the missed records.
    static constexpr const char* photoMissedKey = "photoMissedOnFetch";
    static constexpr const char* refetchOwedKey = "refetchOwed";
    // A meta flag; an unreadable one counts as not set.
    bool flag(const std::string& key);
    Result<void> setFlag(const std::string& key, bool on);

    Result<std::optional<FolderRow>> folder(const UUID& folderID);
    Result<std::optional<FolderRow>> folderWithMacPath(const std::string& macPath);
    Result<std::vector<FolderRow>> allFolders();
    Result<std::vector<FolderRow>> foldersInZone(const std::string& zoneName);
    Result<std::vector<FolderRow>> subfolders(const FolderRow& folder, bool includingItself);
    Result<std::optional<FolderRow>> enclosingSharedFolder(const FolderRow& folder);
    Result<void> setZoneName(const std::string& zoneName, const UUID& folderID);
    Result<std::optional<AssetRow>> asset(const UUID& assetID);
    Result<std::vector<AssetRow>> assetsInFolder(const UUID& folderID);
    Result<std::vector<AssetRow>> pendingAssets(std::int64_t limit);
    Result<void> upsertAsset(const AssetRow& row);
    Result<void> deleteAsset(const UUID& assetID);
    Result<void> noteMissedRecord(const VTSyncStoreLite::MissedRecord& record);
    Result<void> forgetMissedRecord(const UUID& assetID, const std::string& zoneName);
    Result<std::vector<VTSyncStoreLite::MissedRecord>> missedRecordsToRecheck();
    // Where the folder's last applied scan read the cache's record of level changes to
    // (LevelChangeLog::Position text); nothing before its first.
    Result<std::optional<std::string>> levelChangesReadTo(const UUID& folderID);
    // One transaction: the folder row, every entry's row, every deletion and where the scan
    // read the record of level changes to; all or nothing.
    Result<ScanApplyCounts> applyScanDelta(const ScanDelta& delta);
    Result<void> resetAll();
    // Folder ID to zone name of every folder outside the library zone.
    Result<std::map<UUID, std::string>> folderZoneMap();

    const platform::QueuePtr& queue() const { return io_; }

private:
    template <class R>
    struct ResultValue;
    template <class T, class E>
    struct ResultValue<Result<T, E>> {
        using type = T;
    };
    static Error toError(const Error& error) { return error; }
    static Error toError(const StoreError& error) { return Error{0, error.description()}; }
    std::optional<Error> lockFolder(const std::filesystem::path& folder);

    void runOnStoreQueue(const std::function<void()>& work);

    std::optional<std::filesystem::path> directory_;
    platform::QueuePtr io_;
    // Touched only on io_.
    std::unique_ptr<VTSyncStoreLite> lite_;
    std::optional<Error> openFailure_;
    bool didAttemptOpen_ = false;
    // The folder's lock, held while the store is open.
    std::unique_ptr<platform::ProcessLock> lock_;
};

template <class F>
auto SyncStore::withOpenStore(F&& body) {
    using BodyResult = std::invoke_result_t<F&, VTSyncStoreLite&>;
    using T = typename ResultValue<BodyResult>::type;
    std::optional<Result<T>> out;
    runOnStoreQueue([&] {
        auto lite = open();
        if (!lite) {
            out.emplace(lite.error());
            return;
        }
        BodyResult result = body(**lite);
        if (!result) out.emplace(toError(result.error()));
        else if constexpr (std::is_void_v<T>) out.emplace();
        else out.emplace(std::move(result).value());
    });
    return std::move(*out);
}

}  // namespace vt
