// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/Sidecar/SidecarPaths.h"

#include "Platform/Files/FileUtil.h"

#include <algorithm>

namespace vt {

// Brings paths and names into comparable forms. A path is standardized, resolved through its links
// and standardized again; an error or empty result yields the first step's path.
std::filesystem::path resolvedPath(const std::filesystem::path& path) {
    const std::filesystem::path standardized = platform::standardizedPath(path);
    std::error_code ec;
    std::filesystem::path resolved = std::filesystem::weakly_canonical(standardized, ec);
    if (ec || resolved.empty()) return standardized;
    return platform::standardizedPath(resolved);
}

std::string asciiLowercase(std::string text) {
    // Changes only A to Z, so the bytes of multi-byte UTF-8 characters pass through untouched.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); });
    return text;
}


}  // namespace vt
