// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Core/LibrarySyncCore.h"

#include "Metadata/Exif/ImagePropertyReaders.h"
#include "Metadata/Exif/PixelSizeFromImageProperties.h"
#include "Platform/Files/FileUtil.h"
#include "Sync/Engine/SyncEngineController.h"
#include "Sync/Engine/SyncStagingTable.h"
#include "Sync/Staging/AssetRenderPipeline.h"
#include "Sync/Store/SyncStore.h"
#include "VTLibraryKit/Records/VTAssetProxyRecord.h"
#include "VTLibraryKit/VTSchema.h"
#include "VTLibraryKit/VTXMPDocument.h"

#include <charconv>

namespace fs = std::filesystem;

namespace vt {

// Builds the photo records that go to the server and takes in what the render pipeline prepared.
// handleStaged rereads the row, has the record built from image, sidecar and row, stages it with
// any proxy, queues the saves, and pumps again on each way out so that waiting photos get their
// turn. buildAssetRecord also serves the pump for photos sent without new previews. Maps keyed by
// photo ID remember which file time and which tiers were handed over.
std::int64_t LibrarySyncCore::parseRating(const std::optional<std::string>& text) {
    if (!text) return 0;
    std::string_view digits = *text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    // A minus counts only as the very first character. "-1" gives -1; in "+-1" the view has moved
    // past the plus, so the minus is not accepted and the result is 0.
    const bool negative = !digits.empty() && digits.front() == '-' && digits.data() == text->data();
    if (negative) digits.remove_prefix(1);
    if (digits.empty()) return 0;
    // from_chars would read "3.5" as 3 and accept a second minus in "--1"; this check turns both
    // into 0.
    for (char c : digits)
        if (c < '0' || c > '9') return 0;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // A number too large for 64 bits also counts as 0.
    if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
    return negative ? -value : value;
}

void LibrarySyncCore::handleStaged(const StagedAsset& staged) {
    const UUID id = staged.assetID;
    // Comes before any pump below, which would otherwise skip this photo as still being prepared.
    rendering_.erase(id);
    // Read afresh, because the row may have changed or gone while the photo was being rendered.
    auto read = context_.store->asset(id);
    if (!read || !*read) {
        context_.pipeline->discardStaging(id);
        pumpOutbox();
        return;
    }
    const AssetRow& row = **read;
    // A proxy counts whether it came with this result or was uploaded earlier.
    const bool hasProxy = staged.proxy.has_value() || row.proxyUploadedForMtime.has_value();

    // The record is built before the proxy is queued: a photo that cannot be sent must not
    // leave a proxy behind that no record announces.
    auto record = buildAssetRecord(row, staged.thumbTiers, hasProxy);
    if (!record) {
        log("☁️ Sync: " + row.relativePath + " cannot be prepared (the file cannot be read) — it stays " +
            "pending, tried again at the next visit of the folder or the next start" +
            (staged.emptyReason ? ": " + *staged.emptyReason : ""));
        context_.pipeline->discardStaging(id);
        sentProxyMtime_.erase(id);
        pumpOutbox();
        return;
    }

    if (staged.proxy) {
        VTAssetProxyRecord proxy;
        proxy.assetID = id;
        proxy.proxy = makeFileAsset(*staged.proxy);
        proxy.longEdge = staged.proxyLongEdge;
        proxy.isHDR = staged.proxyIsHDR;
        proxy.schemaVersion = 1;
        staging().setProxy(id, std::move(proxy));
        context_.controller->queueProxySave(id, row.folderID);
        sentProxyMtime_[id] = row.fileModifiedAt;
    }
    if (staged.thumb) sentThumbMtime_[id] = row.fileModifiedAt;
    if (!staged.thumbTiers.empty()) {
        std::int64_t bits = 0;
        // Tiers 256 and 1024 together give bit(256) | bit(1024), so the mask names exactly the
        // tiers in this result.
        for (const auto& [edge, url] : staged.thumbTiers) bits |= VTSyncStoreLite::ThumbTier::bit(edge);
        sentThumbTiers_[id] = bits;
    }
    if (staged.proxy) announcedProxy_.insert(id);

    // The save is queued by ID alone, so the record has to be staged first.
    staging().setAsset(id, std::move(*record));
    context_.controller->queueAssetSave(id, row.folderID);
    if (!staged.thumb && !staged.proxy)
        log("☁️ Sync: " + row.relativePath + " — no bytes prepared, sending the metadata alone" +
            (staged.emptyReason ? " (" + *staged.emptyReason + ")" : " (no bytes were asked for)"));
    pumpOutbox();
}

std::optional<VTAssetRecord> LibrarySyncCore::buildAssetRecord(const AssetRow& row,
                                                               const std::map<int, fs::path>& thumbTiers,
                                                               std::optional<bool> hasProxy) {
    const fs::path imageURL = fs::path(row.rootPath) / row.relativePath;
    const bool offline = isOffline(imageURL);
    std::error_code ec;
    const bool exists = fs::exists(imageURL, ec);
    // A file missing from a present volume yields no record. On an absent volume the record is
    // still built, from the row and any sidecar that can be read.
    if (!exists && !offline) return std::nullopt;
    const ValueMap properties = exists ? imageProperties(imageURL) : ValueMap{};
    const auto [pixelWidth, pixelHeight] =
        pixelSizeFromImageProperties(properties, exists ? std::optional<fs::path>(imageURL) : std::nullopt);

    VTAssetRecord record;
    const std::string fileName = platform::lastPathComponent(imageURL);
    if (const auto sidecar = syncSidecarURL(imageURL)) {
        if (auto document = VTXMPDocument::load(*sidecar)) {
            record.rating = parseRating(document->attributeValue("xmp:Rating"));
            record.label = document->attributeValue("xmp:Label");
            const std::size_t bytes = document->xml.size();
            // A sidecar exactly at the limit still travels inline; one byte more and it goes as a
            // staged copy. If that copy fails, the rating and label read above are still sent.
            if (bytes <= VTSchema::maxInlineXMPBytes) {
                record.xmpContent = std::move(document->xml);
            } else if (auto copy = context_.pipeline->stageSidecar(*sidecar, row.assetID)) {
                record.xmpAsset = makeFileAsset(*copy);
                log("☁️ Sync: sidecar of " + fileName + " over the inline limit " + "(" + std::to_string(bytes) +
                    " byte) — va in xmpAsset");
            } else {
                log("☁️ Sync: sidecar of " + fileName + " over the inline limit " + "(" + std::to_string(bytes) +
                    " bytes) and cannot be copied to staging — sending the rest");
            }
        }
    }
    const auto tier = [&](int edge) -> VTFileAsset {
        // A tier that was not prepared becomes a null asset.
        const auto found = thumbTiers.find(edge);
        return found == thumbTiers.end() ? nullptr : makeFileAsset(found->second);
    };
    const std::optional<std::string> device = deviceID();

    record.id = row.assetID;
    record.folderID = row.folderID;
    record.fileName = fileName;
    record.relativePath = row.relativePath;
    record.macRootPath = row.rootPath;
    record.deviceID = device.value_or("");
    record.byteSize = row.byteSize;
    record.fileModifiedAt = row.fileModifiedAt;
    record.contentFingerprint = row.fingerprint;
    record.pixelWidth = pixelWidth;
    record.pixelHeight = pixelHeight;
    record.captureDate = captureDate(properties);
    record.thumb = tier(512);
    record.thumb256 = tier(256);
    record.thumb1024 = tier(1024);
    record.thumb2048 = tier(2048);
    // An unset flag means the caller has no news of a proxy, so the upload noted in the row
    // decides.
    record.hasProxy = hasProxy.value_or(row.proxyUploadedForMtime.has_value());
    record.xmpModifiedAt = row.xmpModifiedAt;
    record.xmpWriterDevice = device;
    record.schemaVersion = 1;
    // True only for a first set of previews: tiers in hand and none noted as uploaded. With one
    // bit already set in the row it is false.
    record.clearsMissingThumbs = !thumbTiers.empty() && row.thumbTiersUploaded == 0;
    // Without the file the size was derived from empty properties, so the record marks it as
    // unknown.
    record.pixelSizeIsUnknown = !exists;
    return record;
}

}  // namespace vt
