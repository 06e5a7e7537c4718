// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/CachedLevels.h"

#include <system_error>

namespace vt::bench {

namespace fs = std::filesystem;

// Counts the .heic files in each folder with a 64-character name directly under Plumbrook; a cache
// folder that cannot be opened gives zeros, since the error_code overload yields an empty listing.
CachedLevels countCachedLevels(const fs::path& cacheHome) {
    CachedLevels found;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(cacheHome / "Plumbrook", ec)) {
        if (!entry.is_directory() || entry.path().filename().string().size() != 64) continue;
        int here = 0;
        for (const auto& level : fs::directory_iterator(entry.path(), ec))
            if (level.path().extension() == ".heic") ++here;
        found.files += here;
        // Adds one for a folder with any level: folders holding 4, 1 and 0 levels make 5 files and
        // 2 photos.
        found.photos += here > 0;
    }
    return found;
}

}  // namespace vt::bench
