// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vt {

// The library's storage estimate as the settings pane shows it.
struct SyncStorageFigures {
    std::int64_t folders = 0;
    std::int64_t assets = 0;
    std::int64_t uploadedThumbs = 0;
    std::int64_t uploadedProxies = 0;
    std::int64_t uploadedTiers = 0;
    std::int64_t originalsBytes = 0;
    std::int64_t estimatedCloudBytes = 0;
    std::int64_t predictedCloudBytes = 0;
    std::int64_t localStoreBytes = 0;

    // "In iCloud: …".
    std::string usageLine() const;
    // Enrolled counts, originals, the usage line and the local database, in that order.
    std::vector<std::string> lines() const;
};

}  // namespace vt
