// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Status/StorageEstimateLines.h"

#include "Platform/Foundation/ByteCountFormatter.h"
#include "Sync/Status/SyncSettingsTexts.h"

#include <cstdio>

namespace vt {

// Turns a storage estimate into display text. The usage line falls back to the metadata-only
// sentence while no thumbnails and no previews are counted; otherwise it gives the present and
// predicted sizes with the average number of levels per photo. The list function puts that line
// between the originals and the local database.
std::string storageUsageLine(const StorageEstimate& e) {
    if (e.uploadedThumbs == 0 && e.uploadedProxies == 0) return sync_texts::metadataOnlyUsageLine();
    // Previews can be counted without thumbnails, so the zero divisor is ruled out. 30 levels over
    // 12 photos print as "(2.5 of 4 per photo)".
    const double perPhoto = e.uploadedThumbs >= 1 ? double(e.uploadedTiers) / double(e.uploadedThumbs) : 0.0;
    char ratio[48];
    // %.1f of a double prints a '.' in the C locale, which the program keeps.
    std::snprintf(ratio, sizeof ratio, "(%.1f of 4 per photo)", perPhoto);
    return "In the cloud store: \u2248 " + platform::fileStyleByteCount(e.estimatedCloudBytes) + " \u2014 " +
           std::to_string(e.uploadedThumbs) + " photos, " + std::to_string(e.uploadedTiers) + " thumbnail levels " + ratio +
           ", " + std::to_string(e.uploadedProxies) + " previews (estimate; metadata records not counted)" +
           ". When the queue is done: \u2248 " + platform::fileStyleByteCount(e.predictedCloudBytes) + ".";
}

std::vector<std::string> storageEstimateLines(const StorageEstimate& e) {
    return {sync_texts::enrolledLine(e.folders, e.assets),
            "Originals on disk: " + platform::fileStyleByteCount(e.originalsBytes) + " (never uploaded)", storageUsageLine(e),
            "Local database: " + platform::fileStyleByteCount(e.localStoreBytes)};
}

}  // namespace vt
