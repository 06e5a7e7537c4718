// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>

namespace vt::bench {

// Level files of the program's thumbnail cache, and the photos that have at least one.
struct CachedLevels {
    int files = 0;
    int photos = 0;
};

// The levels under a cache folder laid out as the program lays it out (`cacheHome`/Plumbrook,
// one folder per photo named by its 64-digit hash, one file per level).
CachedLevels countCachedLevels(const std::filesystem::path& cacheHome);

}  // namespace vt::bench
