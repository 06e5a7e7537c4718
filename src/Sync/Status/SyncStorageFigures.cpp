// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Status/SyncStorageFigures.h"

#include "Platform/Foundation/ByteCountFormatter.h"
#include "Sync/Status/SyncSettingsTexts.h"

#include <cstdio>

namespace vt {

// Builds the storage lines from the stored counts and byte sizes. lines() calls usageLine() for
// its third entry, and both only read the fields, so the figures must be filled in first.
std::string SyncStorageFigures::usageLine() const {
    // Both must be zero: previews without thumbnails still get the full line.
    if (uploadedThumbs == 0 && uploadedProxies == 0) return sync_texts::metadataOnlyUsageLine();
    // Guards the division when only previews were uploaded. With 10 thumbnails and 25 levels the
    // ratio is 2.5, printed as "(2.5 of 4 per photo)".
    const double perPhoto = uploadedThumbs >= 1 ? double(uploadedTiers) / double(uploadedThumbs) : 0.0;
    char ratio[48];
    // %.1f of a double prints a '.' in the C locale, which the program keeps.
    std::snprintf(ratio, sizeof ratio, "(%.1f of 4 per photo)", perPhoto);
    return "In iCloud: \u2248 " + platform::fileStyleByteCount(estimatedCloudBytes) + " \u2014 " +
           std::to_string(uploadedThumbs) + " photos, " + std::to_string(uploadedTiers) + " thumbnail levels " + ratio +
           ", " + std::to_string(uploadedProxies) + " previews (estimate; metadata records not counted)" +
           ". When the queue is done: \u2248 " + platform::fileStyleByteCount(predictedCloudBytes) + ".";
}

std::vector<std::string> SyncStorageFigures::lines() const {
    return {sync_texts::enrolledLine(folders, assets),
            "Originals on disk: " + platform::fileStyleByteCount(originalsBytes) + " (never uploaded)", usageLine(),
            "Local database: " + platform::fileStyleByteCount(localStoreBytes)};
}

}  // namespace vt
