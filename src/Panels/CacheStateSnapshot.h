// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cache/Status/CacheEntryInfo.h"
#include "Cache/MultiResolutionCache.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vt {

// What the cache state tab shows besides the file name: one selected image's levels and the
// generation work in flight across the program.
struct CacheStateSnapshot {
    std::vector<CacheEntryInfo> entries;
    std::string queueLine;  // "queue <n>", empty when nothing is queued or running
    std::string currentPath;
    std::vector<std::string> queuedPaths;  // the cache's, then the background scheduler's

    bool operator==(const CacheStateSnapshot&) const = default;
};

// The five reads behind one refresh. The defaults ask the shared cache and scheduler; tests
// hand in their own.
struct CacheStateReads {
    std::function<std::vector<CacheEntryInfo>(const std::filesystem::path&)> cacheEntries;
    std::function<MultiResolutionCache::QueueCounts()> debugCounts;
    std::function<std::int64_t()> pendingCount;
    std::function<MultiResolutionCache::QueueSnapshot()> debugQueueSnapshot;
    std::function<std::vector<std::string>()> pendingPaths;

    static CacheStateReads shared();
};

// Runs the reads in their order and combines them.
CacheStateSnapshot readCacheState(const CacheStateReads& reads, const std::filesystem::path& image);

// "<pixels> px" for a level: 256, 512, 1024 or 2048.
std::string levelPixelSizeText(Resolution level);

}  // namespace vt
