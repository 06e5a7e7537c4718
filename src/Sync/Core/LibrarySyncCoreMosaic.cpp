// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Core/LibrarySyncCore.h"

#include "Cache/FavoritePreviews/FavoriteThumbnailStore.h"
#include "Platform/Files/FileUtil.h"
#include "Sync/Engine/SyncStagingTable.h"
#include "Sync/Store/SyncStore.h"

#include <system_error>

namespace fs = std::filesystem;

namespace vt {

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
        if (found == core->folderPreviewDebounce_.end() || found->second != token) return;
        core->runFolderMosaic(folderPath);
    });
}

void LibrarySyncCore::runFolderMosaic(const std::string& folderPath) {
    folderPreviewDebounce_.erase(folderPath);
    stageFolderMosaic(folderPath);
}

fs::path LibrarySyncCore::folderMosaicDirectory() const {
    return context_.store->directory() / folderMosaicFolderName;
}

void LibrarySyncCore::stageFolderMosaic(const std::string& folderPath) {
    const fs::path target = platform::standardizedPath(folderPath);
    auto folders = context_.store->allFolders();
    if (!folders) return;
    const FolderRow* folder = nullptr;
    for (const FolderRow& row : *folders) {
        if (platform::standardizedPath(row.macPath) == target) {
            folder = &row;
            break;
        }
    }
    if (!folder) return;

    fs::path preview = FavoriteThumbnailStore::previewFileURL(target, favoritePreviewDirectory());
    preview += ".png";
    if (!platform::entryExists(preview)) return;

    const std::string name = platform::lastPathComponent(folderPath);
    const fs::path directory = folderMosaicDirectory();
    const fs::path mosaic = directory / (folder->folderID.string() + ".png");
    std::error_code error;
    fs::create_directories(directory, error);
    if (!error) {
        std::error_code ignored;
        fs::remove(mosaic, ignored);
        fs::copy_file(preview, mosaic, error);
    }
    if (error) {
        log("☁️ Sync: mosaico di " + name + " non messo da parte — " + error.message());
        return;
    }

    const auto index = FavoriteThumbnailStore::loadPersistedIndex(target, favoritePreviewDirectory());
    VTFolderRecord record = folderRecord(*folder);
    record.displayName = name;
    record.thumbnail = makeFileAsset(mosaic);
    record.photoCount = index ? index->first : -1;
    record.totalBytes = index ? index->second : -1;
    staging().setFolder(folder->folderID, std::move(record));
    folderOutbox_.push_back(folder->folderID);
    log("☁️ Sync: mosaico di «" + name + "» in coda col suo VTFolder");
    pumpOutbox();
}

}  // namespace vt
