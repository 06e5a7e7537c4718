// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Core/LibrarySyncCore.h"
#include "Sync/Core/PendingBits.h"

#include "Cache/FavoritePreviews/FavoriteThumbnailStore.h"
#include "Cache/RawProxy/ProxyCrashFenceRecovery.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Files/FileUtil.h"
#include "Sync/Engine/SyncStagingTable.h"
#include "Sync/Scan/ScanPaths.h"
#include "Sync/Store/SyncStore.h"

#include <unordered_set>

namespace fs = std::filesystem;

namespace vt {

using namespace pending_bits;

namespace {


}  // namespace

void LibrarySyncCore::scheduleRecovery() {
    work_->async([weak = weak_from_this()] {
        if (auto core = weak.lock()) core->recoverPending();
    });
}

void LibrarySyncCore::recoverPending() {
    if (!isSyncEnabled()) return;

    // The previous session died while rendering this file's proxy: stop asking for it.
    if (auto fenced = recoverProxyCrashFence()) {
        const fs::path file(*fenced);
        const std::string folderPath = ScanPaths::resolvedPath(platform::standardizedPath(file).parent_path());
        const std::string name = platform::lastPathComponent(file);
        auto row = context_.store->withOpenStore(
            [&](VTSyncStoreLite& lite) { return lite.assetAtPath(folderPath, name); });
        if (row && *row) {
            const UUID id = (*row)->assetID;
            context_.store->performAsync([id](VTSyncStoreLite& lite) { return lite.clearPending(kProxyBit, id); });
        }
    }

    // Folder previews: those already composed go up as mosaics once; every folder's preview
    // is recomposed, and a written one follows as its mosaic by itself.
    const bool previewsBackfilled = defaults().boolValue(folderPreviewBackfilledKey);
    {
        auto read = context_.store->allFolders();
        const std::vector<FolderRow> folders = read ? std::move(read.value()) : std::vector<FolderRow>{};
        int mosaics = 0;
        for (const FolderRow& folder : folders) {
            if (!previewsBackfilled) {
                fs::path preview = FavoriteThumbnailStore::previewFileURL(platform::standardizedPath(folder.macPath),
                                                                          favoritePreviewDirectory());
                preview += ".png";
                if (platform::entryExists(preview)) {
                    stageFolderMosaic(folder.macPath);
                    ++mosaics;
                }
            }
            refreshFavoritePreview(folder.macPath);
            // A preview recomposed unchanged is not announced again: one whose mosaic never
            // reached the server (the last run ended during its delay) is sent from here.
            if (previewsBackfilled && unsentFolderMosaic(folder)) debounceFolderMosaic(folder.macPath);
        }
        if (!previewsBackfilled) {
            defaults().set(folderPreviewBackfilledKey, Value(true));
            log("☁️ Sync: whole mosaic cache — " + std::to_string(mosaics) + " ready ones staged again, " +
                "the others are composed and sent up by themselves");
        }
    }

    // Pending rows, oldest first.
    int requeued = 0;
    int orphans = 0;
    std::vector<UUID> folderIDs;
    std::unordered_set<UUID> seenFolders;
    auto pending = context_.store->pendingAssets(recoveryLimit);
    if (pending) {
        for (const AssetRow& row : *pending) {
            if (row.pendingMask & (kRecordBit | kThumbBit)) {
                enqueue(row.assetID);
                if (seenFolders.insert(row.folderID).second) folderIDs.push_back(row.folderID);
                ++requeued;
            } else if (row.pendingMask != 0) {
                // Nothing sends a proxy or a lone sidecar any more: these debts can never be paid.
                const UUID id = row.assetID;
                context_.store->performAsync(
                    [id](VTSyncStoreLite& lite) { return lite.clearPending(kProxyBit | kXMPBit, id); });
                ++orphans;
            }
        }
    }
    if (orphans >= 1) log("☁️ Sync: " + std::to_string(orphans) + " orphaned debts (xmp/proxy) settled by the recovery");

    // A folder record always goes before its photos' records.
    for (const UUID& folderID : folderIDs) {
        auto folder = context_.store->folder(folderID);
        if (folder && *folder) declareFolder(**folder);
    }

    // Folders declared again with this device's identity, once.
    if (!defaults().boolValue(deviceIdentityBackfilledKey)) {
        auto read = context_.store->allFolders();
        const std::vector<FolderRow> folders = read ? std::move(read.value()) : std::vector<FolderRow>{};
        for (const FolderRow& folder : folders) declareFolder(folder);
        defaults().set(deviceIdentityBackfilledKey, Value(true));
        log("☁️ Sync: " + std::to_string(folders.size()) + " folders declared again as «" + deviceDisplayName() + "»");
    }

    if (requeued > 0) {
        log("☁️ Sync: " + std::to_string(requeued) + " photos and " + std::to_string(folderIDs.size()) +
            " folders still to send, taken up from the local database");
        pumpOutbox();
    }
}

double LibrarySyncCore::scheduleRecoveryRetryIfIdle() {
    // Nothing is owed any more: a waiting retry would only recompose every folder preview.
    if (durablePending_ == 0) recoveryRetryToken_.reset();
    if (recoveryRetryToken_) return recoveryRetryDelay_;
    const bool idle = outbox_.empty() && rendering_.empty() && staging().assetCount() == 0;
    if (durablePending_ == 0 || !idle) return recoveryBackoff_.nextDelay();
    // Rows beyond the recovery's limit, and rows whose record could not be built or saved,
    // would otherwise wait for the next start of the program.
    const std::uint64_t token = ++nextRecoveryRetryToken_;
    recoveryRetryToken_ = token;
    recoveryRetryDelay_ = recoveryBackoff_.take();
    work_->asyncAfter(platform::Duration(recoveryRetryDelay_), [weak = weak_from_this(), token] {
        auto core = weak.lock();
        if (!core || core->recoveryRetryToken_ != token) return;
        core->recoveryRetryToken_.reset();
        core->recoverPending();
    });
    return recoveryRetryDelay_;
}

void LibrarySyncCore::resetRecoveryRetry() {
    recoveryBackoff_.reset();
    // A retry waiting longer than that is dropped; the pump that follows the save schedules
    // a new one when rows are still stuck.
    recoveryRetryToken_.reset();
}

}  // namespace vt
