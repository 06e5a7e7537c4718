// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Scan/ScanPaths.h"

#include "Platform/Files/FileUtil.h"
#include "Utils/Security/VTSecurityScope.h"

#include <system_error>

namespace vt::ScanPaths {

namespace fs = std::filesystem;

std::string resolvedPath(const fs::path& url) {
    const fs::path standardized = platform::standardizedPath(url);
    std::error_code ec;
    fs::path resolved = fs::canonical(standardized, ec);
    if (ec) {
        // A folder that is gone (an unplugged disk) still has a path to look its row up by.
        resolved = fs::weakly_canonical(standardized, ec);
        if (ec) resolved = standardized;
        resolved = platform::standardizedPath(resolved);
    }
    return resolved.string();
}

std::optional<std::string> relativePathBelow(const std::string& resolvedFile, const std::string& resolvedRoot) {
    if (resolvedRoot.empty() || resolvedFile.size() <= resolvedRoot.size()) return std::nullopt;
    if (resolvedFile.compare(0, resolvedRoot.size(), resolvedRoot) != 0) return std::nullopt;
    // The root "/" already ends in the separator; any other root must be followed by one.
    std::size_t start = resolvedRoot.size();
    if (resolvedRoot.back() != '/') {
        if (resolvedFile[start] != '/') return std::nullopt;
        ++start;
    }
    if (start >= resolvedFile.size()) return std::nullopt;
    return resolvedFile.substr(start);
}

std::optional<std::string> relativePathUnderRoot(const fs::path& file, const fs::path& root) {
    return relativePathBelow(resolvedPath(file), resolvedPath(root));
}

bool isOnAbsentVolume(const fs::path& url) {
    const auto volume = volumeRootPath(platform::standardizedPath(url));
    return volume && !isVolumeRoot(*volume);
}

bool isRootReachable(const fs::path& root) {
    if (isOnAbsentVolume(root)) return false;
    std::error_code ec;
    return fs::is_directory(platform::standardizedPath(root), ec);
}

}  // namespace vt::ScanPaths
