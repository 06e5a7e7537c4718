// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaGrid/View/GridCellName.h"

namespace vt {

namespace {

// Longer "extensions", dot included, are part of the name ("notes.version2").
constexpr std::size_t kLongestExtension = 6;

}  // namespace

std::string gridCellName(const PBGridItem& item) {
    if (item.isFolder) {
        if (item.subCount < 0) return item.name;
        return item.name + " \u00B7 " + std::to_string(item.subCount);
    }
    const std::size_t dot = item.name.rfind('.');
    // A leading dot marks a hidden file, not an extension.
    if (dot == std::string::npos || dot == 0 || item.name.size() - dot > kLongestExtension) return item.name;
    return item.name.substr(0, dot);
}

}  // namespace vt
