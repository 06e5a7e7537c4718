// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Core/LibrarySyncCore.h"

#include "Cache/FavoritePreviews/FavoriteThumbnailStore.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Foundation/SHA256.h"
#include "Sync/Engine/SyncStagingTable.h"
#include "Sync/Store/SyncStore.h"

#include <system_error>
#include <tuple>

namespace fs = std::filesystem;

namespace vt {

// Turns a freshly written folder preview into an upload of that picture with its folder's record.
// A notice carrying a path goes to the work queue, waits out a delay for its folder, is compared
// with the digest last sent, and is then copied aside, staged and queued for the pump. The new
// digest stays in memory until the save is noted and only then reaches a marker file, so an upload
// that never finished still counts as unsent. The debounce map, staged digests and outbox are
// touched without a lock, so these steps belong on the work queue.
void LibrarySyncCore::folderPreviewPersisted(const ValueMap& userInfo) {
    const auto found = userInfo.find("path");
    if (found == userInfo.end()) return;
    if (const std::string* path = found->second.asString()) scheduleFolderMosaic(*path);
}

void LibrarySyncCore::scheduleFolderMosaic(const std::string& folderPath) {
    work_->async([weak = weak_from_this(), folderPath] {
        if (auto core = weak.lock()) core->debounceFolderMosaic(folderPath);
    });
}

void LibrarySyncCore::debounceFolderMosaic(const std::string& folderPath) {
    if (!isSyncEnabled()) return;
    // Replacing the token cancels the item waiting for this path: it finds another token.
    const std::uint64_t token = ++nextMosaicToken_;
    folderPreviewDebounce_[folderPath] = token;
    work_->asyncAfter(platform::Duration(folderMosaicDelay), [weak = weak_from_this(), folderPath, token] {
        auto core = weak.lock();
        if (!core) return;
        const auto found = core->folderPreviewDebounce_.find(folderPath);
        // Two notices inside one delay may take tokens 7 and 8: the first timer finds 8 and
        // returns, the second finds its own and runs.
        if (found == core->folderPreviewDebounce_.end() || found->second != token) return;
        core->runFolderMosaic(folderPath);
    });
}

void LibrarySyncCore::runFolderMosaic(const std::string& folderPath) {
    // Erased first, so a timer still waiting for this folder finds no token and gives up.
    folderPreviewDebounce_.erase(folderPath);
    stageFolderMosaic(folderPath);
}

fs::path LibrarySyncCore::folderMosaicDirectory() const {
    return context_.store->directory() / folderMosaicFolderName;
}

std::optional<LibrarySyncCore::UnsentMosaic> LibrarySyncCore::unsentFolderMosaic(const std::string& folderPath) {
    const fs::path target = platform::standardizedPath(folderPath);
    auto folders = context_.store->allFolders();
    if (!folders) return std::nullopt;
    for (const FolderRow& row : *folders)
        if (platform::standardizedPath(row.macPath) == target) return unsentFolderMosaic(row);
    return std::nullopt;
}

std::optional<LibrarySyncCore::UnsentMosaic> LibrarySyncCore::unsentFolderMosaic(const FolderRow& folder) {
    const fs::path target = platform::standardizedPath(folder.macPath);
    // The counts stay at -1 when no index can be loaded. They are part of the digest, so an index
    // that turns up later makes the mosaic unsent again.
    UnsentMosaic mosaic{folder, FavoriteThumbnailStore::previewFileURL(target, favoritePreviewDirectory()), -1, -1, {}};
    mosaic.preview += ".png";
    if (!platform::entryExists(mosaic.preview)) return std::nullopt;

    const auto index = FavoriteThumbnailStore::loadPersistedIndex(target, favoritePreviewDirectory());
    const auto previewBytes = platform::readFile(mosaic.preview);
    if (!previewBytes.ok()) return std::nullopt;
    if (index) std::tie(mosaic.photoCount, mosaic.totalBytes) = *index;
    // What the server has goes up again only when the picture or its counts changed.
    mosaic.digest = platform::SHA256::hexHash(previewBytes.value() + "\n" + std::to_string(mosaic.photoCount) + "\n" +
                                              std::to_string(mosaic.totalBytes));
    const auto sent = platform::readFile(sentMosaicMarker(folder.folderID));
    // A marker that is missing or unreadable counts as unsent: the cost is a repeated upload, not
    // a lost one.
    if (sent.ok() && sent.value() == mosaic.digest) return std::nullopt;
    return mosaic;
}

void LibrarySyncCore::stageFolderMosaic(const std::string& folderPath) {
    const auto unsent = unsentFolderMosaic(folderPath);
    if (!unsent) return;
    const FolderRow* folder = &unsent->folder;
    const fs::path& preview = unsent->preview;
    const std::int64_t photoCount = unsent->photoCount;
    const std::int64_t totalBytes = unsent->totalBytes;
    const std::string& digest = unsent->digest;

    const std::string name = platform::lastPathComponent(folderPath);
    const fs::path directory = folderMosaicDirectory();
    const fs::path mosaic = directory / (folder->folderID.string() + ".png");
    std::error_code error;
    fs::create_directories(directory, error);
    if (!error) {
        std::error_code ignored;
        // copy_file refuses an existing target, so the former copy has to go first. The removal's
        // own error can be ignored because a file still in the way makes the copy fail.
        fs::remove(mosaic, ignored);
        fs::copy_file(preview, mosaic, error);
    }
    if (error) {
        log("☁️ Sync: mosaic of " + name + " not set aside — " + error.message());
        return;
    }

    VTFolderRecord record = folderRecord(*folder);
    record.displayName = name;
    record.thumbnail = makeFileAsset(mosaic);
    record.photoCount = photoCount;
    record.totalBytes = totalBytes;
    // The outbox carries only the folder ID, so the record has to be in the staging table before
    // the pump queues that ID.
    staging().setFolder(folder->folderID, std::move(record));
    stagedMosaicDigest_[folder->folderID] = digest;
    folderOutbox_.push_back(folder->folderID);
    log("☁️ Sync: mosaic of «" + name + "» queued with its VTFolder");
    pumpOutbox();
}

fs::path LibrarySyncCore::sentMosaicMarker(const UUID& folderID) const {
    return folderMosaicDirectory() / (folderID.string() + ".sent");
}

void LibrarySyncCore::noteFolderMosaicSent(const UUID& folderID) {
    const auto staged = stagedMosaicDigest_.find(folderID);
    // A folder save that carried no mosaic has no staged digest and leaves the marker as it was.
    if (staged == stagedMosaicDigest_.end()) return;
    (void)platform::atomicWrite(sentMosaicMarker(folderID), staged->second);
    stagedMosaicDigest_.erase(staged);
}

}  // namespace vt
