// SPDX-License-Identifier: GPL-3.0-or-later
// Folders of photos and sidecars for the sidecar lookup, memo and writer tests.
#pragma once

#include "Metadata/Sidecar/XMPSidecarManager.h"
#include "Metadata/Sidecar/XMPSidecarRedirect.h"
#include "Metadata/Sidecar/XMPWriteGuard.h"
#include "XMPTestSupport.h"
#include "support/TestEnvironment.h"

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <string>

namespace vt::test {

// Every test starts and ends with empty process-wide caches, no hooks and no read-only roots.
class SidecarTestScope {
public:
    SidecarTestScope() { reset(); }
    ~SidecarTestScope() { reset(); }
    SidecarTestScope(const SidecarTestScope&) = delete;
    SidecarTestScope& operator=(const SidecarTestScope&) = delete;

private:
    static void reset() {
        XMPSidecarManager::clearCaches();
        XMPSidecarRedirect::setSidecarURLOverride({});
        XMPSidecarRedirect::setSidecarWritten({});
        XMPWriteGuard::setReadOnlyRoots({});
    }
};

inline void createFiles(const std::filesystem::path& folder, std::initializer_list<const char*> names) {
    for (const char* name : names) writeFile(folder / name, name);
}

// Sets a file's modification time exactly (no waiting for the clock to move).
inline void setModificationTime(const std::filesystem::path& path, std::int64_t secondsSinceEpoch) {
    const struct timespec times[2] = {{secondsSinceEpoch, 0}, {secondsSinceEpoch, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

inline std::string sidecarWithRating(int rating) {
    return describedPacket("xmp:Rating=\"" + std::to_string(rating) + "\"");
}

// A manager that counts its loads (each load reads and parses the image's sidecar and
// embedded XMP once).
class CountingManager : public XMPSidecarManager {
public:
    explicit CountingManager(std::atomic<int>& loads) : loads_(loads) {}
    std::optional<XMPMetadata> loadMetadata(const URL& image, const std::optional<std::string>& embeddedXMPText,
                                            const SidecarArgument& sidecar) override {
        ++loads_;
        return XMPSidecarManager::loadMetadata(image, embeddedXMPText, sidecar);
    }

private:
    std::atomic<int>& loads_;
};

}  // namespace vt::test
