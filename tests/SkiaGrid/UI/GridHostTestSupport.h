// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SkiaGrid/Host/SkiaGridCoordinator.h"

#include <filesystem>
#include <optional>

namespace vt::test {

// Grid host services for a window without a library behind it: every file online, no
// sidecars, selections and refreshes go nowhere.
inline SkiaGridHostServices inertGridHostServices() {
    namespace fs = std::filesystem;
    SkiaGridHostServices services;
    services.isOffline = [](const fs::path&) { return false; };
    services.selectImage = [](const std::optional<fs::path>&) {};
    services.selectFolder = [](const std::optional<fs::path>&) {};
    services.refreshCurrentDirectory = [] {};
    services.readSidecar = [](const fs::path&) { return std::optional<XMPMetadata>(); };
    return services;
}

}  // namespace vt::test
