// SPDX-License-Identifier: GPL-3.0-or-later
// One incoming photo on the participant queue: its catalogue entry, its preview (the largest
// thumbnail, replaced by the proxy once that arrives), the incoming sidecar rule, and the
// merge of received edit histories.
#include "SharedFolders/Participant/SharedFolderParticipantService.h"

#include "Cache/MultiResolutionCache.h"
#include "Decoder/ImageIODecoder.h"
#include "Metadata/Sidecar/XMPSidecarManager.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Text/UTF8Prefix.h"
#include "Presets/EditHistory/RawEditHistory.h"
#include "SharedFolders/Catalog/LocalNames.h"
#include "Sync/Store/SyncStore.h"
#include "Sync/Staging/CopyAtomically.h"
#include "VTLibraryKit/VTSchema.h"
#include "VTLibraryKit/VTXMPDocument.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace vt {

namespace fs = std::filesystem;

namespace {

// A received preview is decoded no larger than the largest cache level it can become.
constexpr int maxPreviewDecodePixels = pixelSize(Resolution::large);

// The preview's stem leaves room in one file-name component for its sidecar, a UUID suffix
// and a conflict copy's ".xmp.conflict-<stamp>-<n>".
constexpr std::size_t maxPreviewStemBytes = 200;

void removeQuietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

}  // namespace

MultiResolutionCache& SharedFolderParticipantService::thumbnailCache() const {
    return context_.cache ? *context_.cache : MultiResolutionCache::shared();
}

std::optional<SharedFolderParticipantService::URL> SharedFolderParticipantService::previewURL(
    const SharedFolderEntry& entry, const SharedFolderAssetEntry& asset) const {
    const fs::path directory = entry.localDirectory(context_.roots);
    if (!SharedFolderRoots::isStrictlyInside(directory, context_.roots.localRoot(entry.isFromDevice()))) return std::nullopt;
    const fs::path preview = directory / asset.localName;
    if (asset.localName.empty() || !SharedFolderRoots::isStrictlyInside(preview, directory) ||
        platform::standardizedPath(preview).parent_path() != platform::standardizedPath(directory))
        return std::nullopt;
    return preview;
}

std::string SharedFolderParticipantService::previewFileName(const VTAssetRecord& record, std::size_t folderIndex) const {
    // Only the last component of the owner's name counts: "../x" or "a/b" never names a
    // place of its own.
    const std::string stem = LocalNames::sanitizedLocalName(
        platform::utf8Prefix(LocalNames::sanitizedLocalName(fs::path(record.fileName).stem().string()), maxPreviewStemBytes));
    std::string name = stem + ".heic";
    const auto& assets = catalog_.folders[folderIndex].assets;
    const bool taken = std::any_of(assets.begin(), assets.end(), [&](const auto& item) { return item.second.localName == name; });
    if (taken) name = stem + "-" + record.id.string().substr(0, 8) + ".heic";
    return name;
}

IncomingAssetOutcome SharedFolderParticipantService::applyAssetRecord(const IncomingAsset& incoming) {
    const VTAssetRecord& record = incoming.record;
    std::optional<std::size_t> folderIndex;
    for (std::size_t i = 0; i < catalog_.folders.size(); ++i)
        if (catalog_.folders[i].folderID == record.folderID) {
            folderIndex = i;
            break;
        }
    if (!folderIndex) {
        log("🤝 Shared: " + record.fileName + " arrives before its folder — waiting for it");
        return IncomingAssetOutcome::skipped;
    }
    if (!catalog_.folders[*folderIndex].isInZone(incoming.zoneID) || !isOwnedBy(record.id, *folderIndex)) {
        log("⚠️ Shared: " + record.fileName + " from " + incoming.zoneID.zoneName + " of " + incoming.zoneID.ownerName +
            " refused — the photo or its folder belongs to another zone");
        if (incoming.thumb) removeQuietly(*incoming.thumb);
        return IncomingAssetOutcome::skipped;
    }

    const std::string key = record.id.string();
    SharedFolderAssetEntry asset;
    if (auto found = catalog_.folders[*folderIndex].assets.find(key); found != catalog_.folders[*folderIndex].assets.end())
        asset = found->second;
    else
        asset.localName = previewFileName(record, *folderIndex);
    asset.fileName = record.fileName;
    asset.hasProxy = record.hasProxy;
    asset.changeTag = incoming.changeTag;
    catalog_.folders[*folderIndex].assets[key] = asset;

    applyIncomingSidecar(incoming, *folderIndex);
    if (adoptStagedBytes(record.id)) return IncomingAssetOutcome::written;
    auto located = locateAsset(record.id);
    if (located && catalog_.folders[located->first].assets.at(located->second).proxyDownloaded)
        return IncomingAssetOutcome::skipped;
    return IncomingAssetOutcome::waiting;
}

void SharedFolderParticipantService::applyIncomingSidecar(const IncomingAsset& incoming, std::size_t folderIndex) {
    if (folderIndex >= catalog_.folders.size()) return;
    const SharedFolderEntry& entry = catalog_.folders[folderIndex];
    const UUID& assetID = incoming.record.id;
    auto found = entry.assets.find(assetID.string());
    if (found == entry.assets.end()) return;
    if (!incoming.xml || incoming.xml->empty()) return;
    const VTXMPDocument remote(*incoming.xml);
    const std::string remoteDigest = remote.digest();
    const SharedFolderAssetEntry asset = found->second;
    if (remoteDigest == asset.xmpDigest) return;

    std::optional<VTXMPDocument> local;
    if (auto preview = previewURL(entry, asset)) {
        XMPSidecarManager lookup;
        if (auto sidecar = lookup.sidecarURL(*preview); sidecar && platform::lowercaseExtension(*sidecar) == "xmp")
            if (auto loaded = VTXMPDocument::load(*sidecar)) local = std::move(*loaded);
    }

    if (!asset.xmpDigest.empty()) {
        if (local && local->digest() != asset.xmpDigest) {
            // The participant changed the sidecar since the last adoption.
            switch (VTXMPDocument::resolve(*local, remote)) {
                case VTXMPDocument::Resolution::keepLocal:
                    log("🤝 Shared: " + asset.fileName + " — my version is newer than the " +
                        "copy that arrived: mine is kept");
                    return;
                case VTXMPDocument::Resolution::identical:
                    recordSyncedSidecar(assetID, remoteDigest, incoming.changeTag);
                    return;
                case VTXMPDocument::Resolution::takeRemote:
                    writeConflictCopy(local->xml, assetID);
                    recordSupersededEdit(local->xml, remote.xml, assetID);
                    break;
            }
        }
    } else if (local && local->digest() != remoteDigest) {
        // A first adoption over a sidecar of other text (a catalogue that was lost, say):
        // the text that was there is kept as a conflict copy before it is replaced.
        writeConflictCopy(local->xml, assetID);
    }
    adoptRemoteSidecar(remote.xml, assetID, incoming.changeTag);
}

bool SharedFolderParticipantService::isOwnedBy(const UUID& assetID, std::size_t folderIndex) const {
    // A photo ID the user's own library holds is never another person's photo.
    if (context_.store)
        if (auto own = context_.store->asset(assetID); own && *own) return false;
    auto located = locateAsset(assetID);
    return !located || catalog_.folders[located->first].isInZone(catalog_.folders[folderIndex].zoneID());
}

bool SharedFolderParticipantService::adoptStagedBytes(const UUID& assetID) {
    auto located = locateAsset(assetID);
    if (!located) return false;
    const SharedFolderEntry& entry = catalog_.folders[located->first];
    const URL stagedProxy = stagingURL(assetID, entry.ownerName, true);
    if (platform::entryExists(stagedProxy)) {
        const cloud::ZoneID proxyZone(VTSchema::proxyZoneName(entry.zoneName), entry.ownerName);
        return writeStagedPreview(assetID, stagedProxy, true, proxyZone);
    }
    const URL stagedThumb = stagingURL(assetID, entry.ownerName, false);
    if (platform::entryExists(stagedThumb)) return writeStagedPreview(assetID, stagedThumb, false, std::nullopt);
    return false;
}

bool SharedFolderParticipantService::writeStagedPreview(const UUID& assetID, const URL& staged, bool proxy,
                                                        const std::optional<cloud::ZoneID>& zoneID) {
    auto located = locateAsset(assetID);
    if (!located) return false;
    // Already taken by this pass (a proxy staged with its photo's record is written with it).
    if (!platform::entryExists(staged)) return false;
    SharedFolderEntry& entry = catalog_.folders[located->first];
    if (zoneID && (zoneID->zoneName != VTSchema::proxyZoneName(entry.zoneName) || zoneID->ownerName != entry.ownerName)) {
        removeQuietly(staged);
        return false;
    }
    auto assetIt = entry.assets.find(located->second);
    if (assetIt == entry.assets.end()) {
        removeQuietly(staged);
        return false;
    }
    SharedFolderAssetEntry asset = assetIt->second;
    const char* kind = proxy ? "proxy" : "thumb";
    auto preview = previewURL(entry, asset);
    if (!preview) {
        log("🤝 Shared: bytes of " + asset.fileName + " (" + kind + ") not written — the name leads outside the local copy");
        removeQuietly(staged);
        return false;
    }
    const bool exists = platform::entryExists(*preview);
    const bool hadPreview = asset.proxyDownloaded;
    if (!proxy && exists && hadPreview && asset.localSource == "proxy") {
        removeQuietly(staged);
        return false;
    }

    std::error_code error;
    fs::create_directories(preview->parent_path(), error);
    if (!error) {
        // rename(2) replaces an existing preview in one step; across file systems the copy
        // goes through a temporary name beside the preview instead.
        fs::rename(staged, *preview, error);
        if (error && error.value() == EXDEV) {
            if (auto copied = copyAtomically(staged, *preview); copied) error.clear();
            else error = std::error_code(copied.error().code, std::generic_category());
        }
    }
    if (error) {
        log("🤝 Shared: bytes of " + asset.fileName + " (" + kind + ") not written — " + error.message());
        removeQuietly(staged);
        return false;
    }

    asset.proxyDownloaded = true;
    asset.localSource = kind;
    assetIt->second = asset;
    thumbnailCache().invalidateCache(*preview, false, false);
    if (!proxy) adoptPreviewIntoCache(*preview);
    removeQuietly(staged);
    return !hadPreview;
}

void SharedFolderParticipantService::adoptPreviewIntoCache(const URL& preview) {
    MultiResolutionCache* cache = &thumbnailCache();
    platform::DispatchGroup group = previewAdoptions_;
    group.enter();
    auto adopt = [cache, preview, group]() mutable {
        const platform::Picture picture = ImageIODecoder::decodeThumbnail(preview, maxPreviewDecodePixels);
        if (!picture.isNull()) {
            const int longEdge = std::max(picture.width(), picture.height());
            std::vector<Resolution> levels;
            for (Resolution level : allResolutions)
                if (longEdge >= pixelSize(level)) levels.push_back(level);
            if (!levels.empty()) cache->adoptRenderedLevels(picture, preview, levels, cache->xmpTransform(preview));
        }
        group.leave();
    };
    // The invalidation the new preview asked for deletes on the cache's serial queue: passing
    // through that queue first means it has run, so it never deletes the levels stored here.
    // Decoding and storing then run on the preview pool, several previews at once.
    cache->processingQueue->async([pool = previewDecoding_, adopt = std::move(adopt)]() mutable {
        pool->async(std::move(adopt));
    });
}

void SharedFolderParticipantService::waitForPreviewAdoptions() {
    platform::DispatchGroup group = previewAdoptions_;
    group.wait();
}

void SharedFolderParticipantService::applyHistories(const std::vector<IncomingBatch::History>& histories) {
    loadCatalog();
    for (const auto& [history, zoneID] : histories) {
        // A history belongs to a photo of the zone it came in: never to the user's own
        // photos, nor to another zone's photo of the same ID.
        auto located = locateAsset(history.assetID);
        if (!located || !catalog_.folders[located->first].isInZone(zoneID) || !isOwnedBy(history.assetID, located->first)) {
            log("⚠️ Shared: history of " + history.assetID.string().substr(0, 8) + " from " + zoneID.zoneName + " of " +
                zoneID.ownerName + " ignored — no photo of that zone");
            continue;
        }
        if (!RawEditHistory::mergeReceivedVersions(history.versions, history.assetID)) continue;
        const SharedFolderEntry& entry = catalog_.folders[located->first];
        if (auto preview = previewURL(entry, entry.assets.at(located->second))) RawEditHistory::refreshThumbnails(*preview);
    }
}

}  // namespace vt
