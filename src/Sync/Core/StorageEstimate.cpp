// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Core/StorageEstimate.h"

#include "Cache/MultiResolutionCache.h"
#include "Sync/Store/SyncStore.h"

#include <array>
#include <map>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace vt {

namespace {

// Adds up what the library takes locally and in the cloud by walking every folder row and its
// photo rows. For each photo, the cached level files are measured and matched to thumbnail tiers;
// a tier without a usable file falls back to its typical size from the table. Two sums grow side
// by side: one for the tiers marked as uploaded, one for all tiers of every photo. Proxies are
// added at the end from their count, since they are not measured.
struct Tier {
    std::int64_t bit;
    Resolution level;
    std::int64_t typicalBytes;
};

constexpr std::array<Tier, 4> kTiers{{{VTSyncStoreLite::ThumbTier::t256, Resolution::tiny, 25000},
                                       {VTSyncStoreLite::ThumbTier::t512, Resolution::small, 140000},
                                       {VTSyncStoreLite::ThumbTier::t1024, Resolution::medium, 450000},
                                       {VTSyncStoreLite::ThumbTier::t2048, Resolution::large, 1400000}}};

// Size of a regular file, or 0 when it cannot be read.
std::int64_t fileBytes(const fs::path& path) {
    // The overload with an error code reports a missing file without throwing.
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return error ? 0 : static_cast<std::int64_t>(size);
}

}  // namespace

// The bit must match one tier exactly: 4 gives 450000, but a combined mask such as 3 gives 0.
std::int64_t typicalTierBytes(std::int64_t tierBit) {
    for (const Tier& tier : kTiers)
        if (tier.bit == tierBit) return tier.typicalBytes;
    return 0;
}

StorageEstimate estimateLibraryStorage(SyncStore& store, const MultiResolutionCache& cache,
                                       const fs::path& databaseFile) {
    StorageEstimate estimate;
    std::int64_t estimated = 0;
    std::int64_t predicted = 0;
    const std::vector<Resolution> levels(allResolutions.begin(), allResolutions.end());

    auto folders = store.allFolders();
    // A failed read becomes an empty list, so the function still goes on to measure the database
    // file.
    const std::vector<SyncStore::FolderRow> folderRows = folders ? std::move(folders.value()) : std::vector<SyncStore::FolderRow>{};
    estimate.folders = static_cast<std::int64_t>(folderRows.size());
    for (const auto& folder : folderRows) {
        auto assets = store.assetsInFolder(folder.folderID);
        // A folder whose photos cannot be read is already in the folder count but adds no photos
        // or bytes.
        if (!assets) continue;
        estimate.assets += static_cast<std::int64_t>(assets->size());
        for (const auto& row : *assets) {
            estimate.originalsBytes += row.byteSize;
            const fs::path image = fs::path(row.rootPath) / row.relativePath;
            std::map<std::int64_t, std::int64_t> measured;
            for (const auto& [level, url] : cache.validCachedLevelURLs(image, levels)) {
                const std::int64_t bytes = fileBytes(url);
                // An unreadable or empty level file is left out of the map, so its tier gets the
                // typical size and not 0.
                if (bytes <= 0) continue;
                for (const Tier& tier : kTiers)
                    if (tier.level == level) measured[tier.bit] = bytes;
            }
            const auto tierBytes = [&](const Tier& tier) {
                const auto found = measured.find(tier.bit);
                return found != measured.end() ? found->second : tier.typicalBytes;
            };
            // Counts all four tiers whether uploaded or not. A photo with nothing in the cache
            // adds 25000 + 140000 + 450000 + 1400000 = 2015000 bytes.
            for (const Tier& tier : kTiers) predicted += tierBytes(tier);
            if (row.proxyUploadedForMtime) ++estimate.uploadedProxies;
            if (row.thumbUploadedForMtime) {
                ++estimate.uploadedThumbs;
                // Rows written before the tiers were tracked carried the 512 px one.
                const std::int64_t tiers = row.thumbTiersUploaded != 0 ? row.thumbTiersUploaded : VTSyncStoreLite::ThumbTier::t512;
                for (const Tier& tier : kTiers) {
                    // The mask may hold several tiers: 5 selects the 256 and 1024 px ones, which
                    // adds 2 to the tier count and, without cached files, 475000 bytes.
                    if (!(tiers & tier.bit)) continue;
                    ++estimate.uploadedTiers;
                    estimated += tierBytes(tier);
                }
            }
        }
    }
    estimate.estimatedCloudBytes = estimated + estimate.uploadedProxies * typicalProxyBytes;
    // Both totals take the same share for proxies, those already uploaded, so they differ only in
    // their thumbnail tiers.
    estimate.predictedCloudBytes = predicted + estimate.uploadedProxies * typicalProxyBytes;
    estimate.localStoreBytes = fileBytes(databaseFile);
    return estimate;
}

}  // namespace vt
