// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SharedFolders/Owner/FolderShareContext.h"
#include "SharedFolders/Owner/FolderShareFailure.h"
#include "Platform/Dispatch/KeyedLocks.h"
#include "VTLibraryKit/FolderShare/VTSharePerson.h"
#include "VTLibraryKit/SyncState/VTSyncStoreLite.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vt {

// The owner's side of folder sharing. Sharing a synced folder moves its records and those of
// every subfolder the sync store knows from the library zone into a zone of its own,
// "shared-" + the folder's UUID, which carries one zone-wide share; unsharing moves them
// back. Whether a folder is shared is read from the store's zone names every time; the
// service keeps no state beyond a lock per zone, which serializes the moves of one zone.
//
// The `…Blocking` forms run on the calling thread, which must not be the main thread of a
// running application (they wait for main-queue hops); the others run them on a utility
// queue and answer on the main queue.
class FolderShareService : public std::enable_shared_from_this<FolderShareService> {
public:
    using URL = std::filesystem::path;
    using FolderRow = VTSyncStoreLite::FolderRow;
    using Progress = VTFolderShareCore::ProgressCallback;
    template <class T>
    using Completion = std::function<void(FolderShareResult<T>)>;

    static FolderShareService& shared();
    static std::shared_ptr<FolderShareService> make(FolderShareContext context);
    explicit FolderShareService(FolderShareContext context);

    // ---- Entry points of the sharing views (answers on the main queue)
    void share(URL folder, Progress progress, Completion<cloud::Share> done);
    void unshare(URL folder, Progress progress, Completion<void> done);
    void shareState(URL folder, Completion<VTFolderShareState> done);
    void existingShare(URL folder, Completion<cloud::Share> done);
    void setPermission(std::int64_t permission, std::string participantID, URL folder, Completion<void> done);
    void removeParticipant(std::string participantID, URL folder, Completion<void> done);
    // Looks the person up in the user directory (by e-mail address when the text holds "@",
    // else by phone number) and adds them to the folder's share with the permission; someone
    // already in it keeps their place and gets the permission. Answers the saved share; a
    // lookup that finds nobody fails with the directory's unknownItem or invalidArguments.
    void addParticipant(std::string address, std::int64_t permission, URL folder, Completion<cloud::Share> done);

    // ---- The operations themselves
    FolderShareResult<cloud::Share> shareBlocking(const URL& folder, const Progress& progress = {});
    FolderShareResult<void> unshareBlocking(const URL& folder, const Progress& progress = {});
    // Fails only with notEnrolled; cloud trouble reads as not shared.
    FolderShareResult<VTFolderShareState> shareStateBlocking(const URL& folder);
    FolderShareResult<cloud::Share> existingShareBlocking(const URL& folder);
    FolderShareResult<void> setPermissionBlocking(std::int64_t permission, const std::string& participantID,
                                                  const URL& folder);
    FolderShareResult<void> removeParticipantBlocking(const std::string& participantID, const URL& folder);
    FolderShareResult<cloud::Share> addParticipantBlocking(const std::string& address, std::int64_t permission,
                                                           const URL& folder);

    // ---- Helpers shared by the operations
    // The share of the row's zone; re-created when the row is the shared folder and its
    // share record is missing; nothing for a subfolder without one, or after a vanished
    // zone's rows went back to the library.
    FolderShareResult<std::optional<cloud::Share>> loadOrRepairShare(const FolderRow& row,
                                                                     const cloud::Database& database);
    // Moves the rows' records in the given order; each row changes zone once its records did.
    VTFolderShareResult<void> moveFolders(const std::vector<FolderRow>& rows, const cloud::ZoneID& source,
                                          const cloud::ZoneID& destination, const cloud::Database& database,
                                          const Progress& progress = {});
    // The rows of a vanished zone go back to the library zone (the cloud is not touched).
    void clearSharedMark(const FolderRow& row);
    // The store row of the folder; a store failure counts as none.
    std::optional<FolderRow> folderRow(const URL& folder);
    FolderShareResult<void> checkNoNestedShare(const FolderRow& row, const std::vector<FolderRow>& subfolders,
                                               const cloud::ZoneID& zone);

    const FolderShareContext& context() const { return context_; }

private:
    std::shared_ptr<cloud::Database> database() const;
    void log(const std::string& line) const;
    // The context's main queue, else the process's.
    platform::QueuePtr mainQueue() const;
    // Runs on the main queue and waits (inline when already there).
    void onMainAndWait(const std::function<void()>& work) const;
    // Queued on the main queue; nobody waits.
    void onMainLater(std::function<void()> work) const;
    void announceMigration(const std::set<cloud::ZoneID>& zones) const;
    // The folder's row names its new zone; a failed write is logged, as the row then lags
    // behind where its records are.
    void recordFolderZone(const UUID& folderID, const std::string& zoneName) const;
    // Records made anew in another zone: their old change tags mean nothing there.
    void forgetChangeTags(std::vector<UUID> assetIDs) const;
    void endMigrationLater() const;
    // The share's link as logged: decorated, or "senza URL".
    static std::string linkText(const cloud::Share& share);
    // Runs a blocking operation on a utility queue and answers on the main queue.
    template <class T>
    void runThenAnswer(std::function<FolderShareResult<T>()> work, Completion<T> done);

    FolderShareResult<cloud::Share> shareLocked(const URL& folder, const cloud::Database& database,
                                                const Progress& progress);
    FolderShareResult<void> unshareLocked(const URL& folder, const cloud::Database& database, const Progress& progress);
    // Whether the zone is there: true, false (26 only), or the fetch error.
    static VTFolderShareResult<bool> zoneIsThere(const cloud::ZoneID& zone, const cloud::Database& database);
    static VTFolderShareResult<bool> zoneHoldsRecords(const cloud::ZoneID& zone, const cloud::Database& database);

    FolderShareContext context_;
    // By zone name: two moves of one zone's records (a share and an unshare, or two shares)
    // never interleave, while other zones go on in parallel.
    platform::KeyedLocks zoneLocks_;
};

// The last path component of a folder as every log line and error payload names it.
std::string folderDisplayName(const std::filesystem::path& path);

}  // namespace vt
