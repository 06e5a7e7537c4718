// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaRaw/Model/SidecarDrop.h"

#include <algorithm>
#include <string>

namespace vt {

std::optional<std::filesystem::path> pbSidecarDropCandidate(const std::vector<std::filesystem::path>& files) {
    for (const auto& file : files) {
        std::string ext = file.extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) {
            return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        });
        if (ext == ".xmp" || ext == ".acr") return file;
    }
    return std::nullopt;
}

}  // namespace vt
