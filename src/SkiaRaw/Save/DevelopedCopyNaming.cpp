// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaRaw/Save/DevelopedCopyNaming.h"

#include "Platform/Files/FileUtil.h"

namespace vt {

// Builds sibling file names for a developed copy and probes them in order until one is not on
// disk. Nothing is reserved by the answer, so a caller must still create or rename the file
// without replacing an existing one.
std::filesystem::path pbDevelopedCandidate(const std::filesystem::path& photo, const std::string& suffix,
                                           const std::string& extension, long n) {
    const std::string base = photo.stem().string();
    const std::string name = n <= 1 ? base + suffix + "." + extension
                                    : base + suffix + " " + std::to_string(n) + "." + extension;
    return photo.parent_path() / name;
}

std::filesystem::path pbDevelopedURL(const std::filesystem::path& photo, const std::string& suffix,
                                     const std::string& extension) {
    // With "_dev" and "tif", if IMG_dev.tif and IMG_dev 2.tif both exist, the result is IMG_dev
    // 3.tif.
    for (long n = 1;; ++n) {
        const auto candidate = pbDevelopedCandidate(photo, suffix, extension, n);
        if (!platform::entryExists(candidate)) return candidate;
    }
}

}  // namespace vt
