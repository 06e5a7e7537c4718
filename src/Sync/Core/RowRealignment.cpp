// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Core/RowRealignment.h"

#include "Sync/Scan/FileFacts.h"
#include "VTLibraryKit/VTXMPDocument.h"

namespace vt {

namespace {

// Compares a photo's row with the file and the sidecar on disk and returns a corrected copy whose
// pending bits say what must be uploaded again. The file is checked first, then the sidecar, and
// both add to the same copy, so one call can report both changes. Bits are only ever added to the
// mask, so work that was already pending stays pending.
constexpr std::int64_t kRecordBit = VTSyncStoreLite::Pending::record;
constexpr std::int64_t kThumbBit = VTSyncStoreLite::Pending::thumb;
constexpr std::int64_t kXMPBit = VTSyncStoreLite::Pending::xmp;

}  // namespace

std::optional<VTSyncStoreLite::AssetRow> realignedAssetRow(const VTSyncStoreLite::AssetRow& row,
                                                           const std::filesystem::path& fileURL,
                                                           const std::optional<std::filesystem::path>& sidecarURL) {
    VTSyncStoreLite::AssetRow updated = row;
    bool changed = false;

    if (auto facts = fileSizeAndModificationDate(fileURL)) {
        const bool unchanged =
            facts->byteSize == row.byteSize && sameModificationDate(facts->modifiedAt, row.fileModifiedAt);
        if (!unchanged) {
            updated.byteSize = facts->byteSize;
            updated.fileModifiedAt = facts->modifiedAt;
            updated.pendingMask |= kRecordBit;
            changed = true;
            // The fingerprint is computed only once size or date differs. A file that was merely
            // touched thus gets the record bit, while new content also gets the thumbnail bit.
            auto fingerprint = fingerprintOfFile(fileURL, facts->byteSize);
            if (fingerprint && *fingerprint != row.fingerprint) {
                updated.fingerprint = std::move(*fingerprint);
                updated.pendingMask |= kRecordBit | kThumbBit;
                updated.thumbTiersUploaded = 0;
            }
        }
    }

    std::optional<VTXMPDocument> document;
    if (sidecarURL) {
        if (auto loaded = VTXMPDocument::load(*sidecarURL)) document = std::move(loaded.value());
    }
    const std::string digest = document ? document->digest() : std::string();
    if (digest == row.xmpDigest) {
        // The sidecar matches, so a change found in the file alone still has to be returned here.
        if (!changed) return std::nullopt;
        return updated;
    }
    updated.xmpDigest = digest;
    // Cleared first, so that a sidecar without a modify date, or a missing one, does not leave the
    // old date beside the new digest.
    updated.xmpModifiedAt = std::nullopt;
    if (document)
        if (auto text = document->attributeValue("xmp:ModifyDate")) updated.xmpModifiedAt = VTXMPDocument::parseDate(*text);
    // A new sidecar may change how the photo looks: its thumbnails go again, all tiers.
    updated.pendingMask |= kRecordBit | kThumbBit | kXMPBit;
    updated.thumbTiersUploaded = 0;
    return updated;
}

}  // namespace vt
