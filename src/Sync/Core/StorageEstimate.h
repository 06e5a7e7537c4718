// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>

namespace vt {

class MultiResolutionCache;
class SyncStore;

// What the library takes, for the settings pane and the activity view. The cloud figures are
// estimates: a thumbnail tier counts with the size of its level file in the local thumbnail
// cache, else with a typical size, and a proxy with a typical size.
struct StorageEstimate {
    std::int64_t folders = 0;
    std::int64_t assets = 0;
    std::int64_t uploadedThumbs = 0;
    std::int64_t uploadedProxies = 0;
    std::int64_t uploadedTiers = 0;
    std::int64_t originalsBytes = 0;
    std::int64_t estimatedCloudBytes = 0;
    std::int64_t predictedCloudBytes = 0;
    std::int64_t localStoreBytes = 0;
    bool operator==(const StorageEstimate&) const = default;
};

// Typical bytes of a tier (bits 1, 2, 4, 8 for 256, 512, 1024, 2048 px) when the cache has
// no level file for it.
std::int64_t typicalTierBytes(std::int64_t tierBit);
// Bytes counted for every uploaded proxy.
inline constexpr std::int64_t typicalProxyBytes = 2200000;

// Reads every folder and photo row of the store and the photos' cached level files. Read
// errors count as nothing; it never fails.
StorageEstimate estimateLibraryStorage(SyncStore& store, const MultiResolutionCache& cache,
                                       const std::filesystem::path& databaseFile);

}  // namespace vt
