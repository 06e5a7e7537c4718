// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaGrid/View/AliasOriginBadge.h"

#include <filesystem>
#include <system_error>

namespace vt {

// Resolves both paths on disk so that different spellings or symlinks of one file compare equal.
// Folders and items without an origin return early, before the disk is touched.
bool showsAliasOriginBadge(const PBGridItem& item) {
    if (item.isFolder || !item.aliasOriginURL) return false;
    std::error_code originError;
    std::error_code ownError;
    const auto origin = std::filesystem::canonical(item.aliasOriginURL->lexically_normal(), originError);
    const auto own = std::filesystem::canonical(item.url().lexically_normal(), ownError);
    if (originError || ownError) return true;
    return origin != own;
}

}  // namespace vt
