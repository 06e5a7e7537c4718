// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaRaw/Model/SidecarDrop.h"

#include "Platform/Files/FileUtil.h"

#include <string>

namespace vt {

// Keeps the given order rather than preferring one extension: a.jpg, b.acr, c.xmp yields b.acr,
// and an empty list yields nothing.
std::optional<std::filesystem::path> pbSidecarDropCandidate(const std::vector<std::filesystem::path>& files) {
    for (const auto& file : files) {
        const std::string ext = platform::lowercaseExtension(file);
        if (ext == "xmp" || ext == "acr") return file;
    }
    return std::nullopt;
}

}  // namespace vt
