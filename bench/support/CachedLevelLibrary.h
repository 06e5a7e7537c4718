// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cache/MultiResolutionCache.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <vector>

namespace vt::bench {

// A folder of photos with all four levels valid in a cache of its own, the level files sized
// like real HEIC levels: what staging and upload start from when nothing is left to render.
// The photos differ in size, so no two share a fingerprint.
struct CachedLevelLibrary {
    explicit CachedLevelLibrary(int photoCount);
    ~CachedLevelLibrary();

    std::filesystem::path root;  // the photos are in root / "Shoot"
    MultiResolutionCache cache;
    std::vector<std::filesystem::path> photos;
};

// The peer of staging and upload: cp with every level file of one photo into a folder of its
// own, one process per photo, timed over the whole library.
void copyLevelFilesWithCp(benchmark::State& state, const CachedLevelLibrary& library);

}  // namespace vt::bench
