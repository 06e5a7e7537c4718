// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/Sidecar/SidecarDropFile.h"

#include "Platform/Files/FileUtil.h"

#include <string>

namespace vt {

// Scans the dropped paths in the order given and returns at the first sidecar extension, ignoring
// later matches; an empty list gives nothing.
std::optional<std::filesystem::path> sidecarFileOfDrop(const std::vector<std::filesystem::path>& files) {
    for (const auto& file : files) {
        const std::string extension = platform::lowercaseExtension(file);
        if (extension == "xmp" || extension == "acr") return file;
    }
    return std::nullopt;
}

}  // namespace vt
