// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Items/PathText.h"

namespace vt {

// Turns paths into text, dropping trailing slashes but keeping a lone "/", and extracts extensions
// without their dot.
std::string urlPath(const std::filesystem::path& path) {
    std::string text = path.native();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

std::string pathExtension(const std::filesystem::path& path) {
    const std::string name = lastPathComponent(path);
    const std::size_t dot = name.rfind('.');
    // A leading dot starts a hidden name, not an extension: ".xmp" gives nothing, "a.tar.gz" gives
    // "gz".
    if (dot == std::string::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

}  // namespace vt
