// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/Sections/PaletteSectionPath.h"

#include <algorithm>

namespace vt {

// Joins section titles into one string key; the whole-path form passes its full length to the
// prefix form.
std::string paletteSectionKey(const PaletteSectionPath& path) { return paletteSectionKey(path, path.size()); }

std::string paletteSectionKey(const PaletteSectionPath& path, std::size_t count) {
    std::string key;
    // A count past the end gives the whole path's key, and 0 gives an empty key.
    count = std::min(count, path.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) key.push_back(paletteSectionKeySeparator);
        key += path[i];
    }
    return key;
}

}  // namespace vt
