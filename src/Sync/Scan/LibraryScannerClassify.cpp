// SPDX-License-Identifier: GPL-3.0-or-later
// How one image of a scan is judged against the stored rows: the row at its own path, the
// asset its sidecar names, a row with its content fingerprint, or a new asset.
#include "Sync/Scan/LibraryScanner.h"

#include "Cache/Keys/ImageFolderName.h"
#include "Sync/Scan/FileFacts.h"
#include "Sync/Scan/ScanPaths.h"
#include "Sync/Staging/AssetRenderPipeline.h"
#include "Sync/Store/SyncStore.h"
#include "Utils/Logging/Log.h"

#include <system_error>

namespace vt {

namespace fs = std::filesystem;

namespace {

using Pending = VTSyncStoreLite::Pending;

constexpr std::int64_t recordAndThumb = Pending::record | Pending::thumb;

std::int64_t tiersNoted(const LevelChangeLog::Changes& changes, const fs::path& image) {
    const auto noted = changes.find(imageFolderName(image));
    if (noted == changes.end()) return 0;
    std::int64_t tiers = 0;
    for (Resolution level : noted->second) tiers |= tierBit(level);
    return tiers;
}

}  // namespace

bool LibraryScanner::applySidecarState(const std::optional<SidecarState>& state, AssetRow& row) {
    const std::string digest = state ? state->digest : std::string();
    if (digest == row.xmpDigest) return false;
    row.xmpDigest = digest;
    row.xmpModifiedAt = state ? state->xmpModifiedAt : std::nullopt;
    row.pendingMask |= recordAndThumb | Pending::xmp;
    row.thumbTiersUploaded = 0;
    return true;
}

bool LibraryScanner::flagNewThumbnailTiers(const Image& image, AssetRow& row, const Pass& pass) const {
    if (!row.thumbUploadedForMtime || row.thumbTiersUploaded == VTSyncStoreLite::ThumbTier::all ||
        (row.pendingMask & Pending::thumb))
        return false;
    const std::int64_t missing = VTSyncStoreLite::ThumbTier::all & ~row.thumbTiersUploaded;
    if (pass.levelChanges) {
        if (pass.levelChanges->empty()) return false;
        // Noted under the path as listed (the browser's requests) or as stored (staging's).
        const fs::path stored = fs::path(pass.path) / image.rel;
        std::int64_t noted = tiersNoted(*pass.levelChanges, image.url);
        if (stored != image.url) noted |= tiersNoted(*pass.levelChanges, stored);
        if ((noted & missing) == 0) return false;
    }
    // Only the tiers not uploaded yet are looked for, so a photo whose cache gained none costs
    // one listing of its cache folder.
    const std::int64_t cached = services_.cachedTierMask ? services_.cachedTierMask(image.url)
                                                         : AssetRenderPipeline::shared()->cachedTierMask(image.url, missing);
    if ((cached & ~row.thumbTiersUploaded) == 0) return false;
    row.pendingMask |= recordAndThumb;
    return true;
}

bool LibraryScanner::storedFileStillPresent(const AssetRow& row, const std::string& rel, const std::string& path) {
    if (row.rootPath == path && row.relativePath == rel) return false;
    // A place that cannot be inspected counts as occupied, so the asset is not taken from it.
    if (!ScanPaths::isRootReachable(row.rootPath)) return true;
    std::error_code ec;
    return fs::exists(fs::path(row.rootPath) / row.relativePath, ec);
}

std::optional<ScanEntry> LibraryScanner::compareKnownRow(const Image& image, const AssetRow& stored,
                                                         const std::optional<fs::path>& sidecar,
                                                         const std::optional<SidecarState>& state, const Pass& pass) {
    AssetRow updated = stored;
    updated.folderID = pass.folder.folderID;
    updated.rootPath = pass.path;
    ScanChange changes;

    const bool unchanged = stored.byteSize == image.size && sameModificationDate(stored.fileModifiedAt, image.mtime);
    if (!unchanged) {
        updated.byteSize = image.size;
        updated.fileModifiedAt = image.mtime;
        const auto fp = fingerprint(image.url, image.size);
        if (!fp || *fp == stored.fingerprint) {
            // Touched, or unreadable for now: the row follows the disk, nothing more.
            updated.pendingMask |= Pending::record;
        } else {
            updated.fingerprint = *fp;
            updated.pendingMask |= recordAndThumb;
            updated.thumbTiersUploaded = 0;
            changes.rawValue |= ScanChange::content;
        }
    }
    if (applySidecarState(state, updated)) changes.rawValue |= ScanChange::xmp;
    if (flagNewThumbnailTiers(image, updated, pass)) changes.rawValue |= ScanChange::tiers;

    if (updated == stored) return std::nullopt;
    return ScanEntry{image.url, std::move(updated), changes, sidecar, std::nullopt, std::nullopt};
}

ScanEntry LibraryScanner::moved(const Image& image, const AssetRow& matched, const char* kind,
                                const std::optional<fs::path>& sidecar, const std::optional<SidecarState>& state,
                                Pass& pass) {
    pass.claimed.insert(matched.assetID);
    AssetRow updated = matched;
    updated.folderID = pass.folder.folderID;
    updated.rootPath = pass.path;
    updated.relativePath = image.rel;
    updated.byteSize = image.size;
    updated.fileModifiedAt = image.mtime;
    updated.pendingMask |= Pending::record;
    ScanChange changes{ScanChange::moved};

    if (const auto fp = fingerprint(image.url, image.size); fp && *fp != matched.fingerprint) {
        updated.fingerprint = *fp;
        updated.pendingMask |= recordAndThumb;
        updated.thumbTiersUploaded = 0;
        changes.rawValue |= ScanChange::content;
    }
    if (applySidecarState(state, updated)) changes.rawValue |= ScanChange::xmp;

    VT_BLOG("📚 Scan: " + matched.relativePath + " → " + image.rel + " (" + kind + ", asset " +
            matched.assetID.string().substr(0, 8) + ")");
    return ScanEntry{image.url, std::move(updated), changes, sidecar, matched.rootPath, matched.relativePath};
}

LibraryScanner::Classified LibraryScanner::classify(const Image& image, Pass& pass) {
    const auto sidecar = xmpSidecarURL(image.url, pass.sidecars);
    const auto state = sidecar ? sidecarState(*sidecar) : std::nullopt;

    // Same path.
    if (const auto row = pass.rowsByPath.find(image.rel);
        row != pass.rowsByPath.end() && !pass.claimed.count(row->second->assetID)) {
        pass.claimed.insert(row->second->assetID);
        return compareKnownRow(image, *row->second, sidecar, state, pass);
    }

    // The asset its sidecar names, when that asset's file left its place.
    if (state && state->assetID && !pass.claimed.count(*state->assetID)) {
        auto stored = store().asset(*state->assetID);
        if (!stored) return ScanError::store(stored.error());
        if (*stored && !storedFileStillPresent(**stored, image.rel, pass.path))
            return std::optional<ScanEntry>(moved(image, **stored, "vt:AssetID", sidecar, state, pass));
    }

    // A recorded file with the same content whose own place is now empty.
    const auto fp = fingerprint(image.url, image.size);
    if (fp) {
        auto candidates = store().withOpenStore([&](VTSyncStoreLite& lite) { return lite.assetsWithFingerprint(*fp); });
        if (!candidates) return ScanError::store(candidates.error());
        for (const AssetRow& candidate : *candidates) {
            if (pass.claimed.count(candidate.assetID)) continue;
            const bool samePlace = candidate.rootPath == pass.path && candidate.relativePath == image.rel;
            if (!samePlace) {
                // Its disk is absent: whether its file still exists cannot be told.
                if (ScanPaths::isOnAbsentVolume(candidate.rootPath)) continue;
                std::error_code ec;
                if (!fs::is_directory(candidate.rootPath, ec)) continue;
                // The original is still there: this file is a copy.
                if (fs::exists(fs::path(candidate.rootPath) / candidate.relativePath, ec)) continue;
            }
            return std::optional<ScanEntry>(moved(image, candidate, "fingerprint", sidecar, state, pass));
        }
    }

    // A new asset; a sidecar's asset ID is never reused for it.
    AssetRow row;
    row.assetID = UUID::random();
    row.folderID = pass.folder.folderID;
    row.relativePath = image.rel;
    row.rootPath = pass.path;
    row.byteSize = image.size;
    row.fileModifiedAt = image.mtime;
    row.fingerprint = fp.value_or(std::string());
    row.pendingMask = recordAndThumb;
    pass.claimed.insert(row.assetID);
    ScanChange changes{ScanChange::newAsset};
    if (applySidecarState(state, row)) changes.rawValue |= ScanChange::xmp;
    return std::optional<ScanEntry>(ScanEntry{image.url, std::move(row), changes, sidecar, std::nullopt, std::nullopt});
}

}  // namespace vt
