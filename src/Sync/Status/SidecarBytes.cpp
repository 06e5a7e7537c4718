// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Status/SidecarBytes.h"

#include "Metadata/Sidecar/XMPSidecarManager.h"
#include "Platform/Files/FileUtil.h"

namespace vt {

std::int64_t measureSidecarBytes(const std::vector<std::filesystem::path>& images) {
    // A manager of its own: its parse cache must not outlive the measurement.
    XMPSidecarManager sidecars;
    std::int64_t sum = 0;
    for (const auto& image : images) {
        const auto sidecar = sidecars.sidecarURL(image);
        if (!sidecar) continue;
        if (platform::lowercaseExtension(*sidecar) != "xmp") continue;
        std::error_code error;
        const auto size = std::filesystem::file_size(*sidecar, error);
        if (!error) sum += std::int64_t(size);
    }
    return sum;
}

}  // namespace vt
