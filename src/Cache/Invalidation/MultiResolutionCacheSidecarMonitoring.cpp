// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/MultiResolutionCache.h"
#include "Metadata/Sidecar/XMPSidecarManager.h"
#include "Utils/FileMonitor/FileMonitor.h"
#include "Utils/Logging/Log.h"

namespace vt {

std::vector<std::filesystem::path> MultiResolutionCache::startSidecarMonitoring(const std::filesystem::path& image,
                                                                                FileMonitor::Holder holder,
                                                                                const std::function<bool()>& stillWanted) {
    FileMonitor& monitor = FileMonitor::shared();
    std::vector<std::filesystem::path> watched{image};
    (void)monitor.watch(image, holder, stillWanted);
    // A manager of our own: the memo behind it is shared by the whole process anyway.
    XMPSidecarManager sidecars;
    for (const auto& sidecar : sidecars.allSidecarURLs(image)) {
        watched.push_back(sidecar);
        if (monitor.watch(sidecar, holder, stillWanted)) VT_BLOG("📋 Starting XMP sidecar monitoring: " + sidecar.filename().string());
    }
    return watched;
}

}  // namespace vt
