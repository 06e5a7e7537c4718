// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Image/Picture.h"

#include <cstdint>
#include <optional>

namespace vt {

// What the sidebar shows for one favourite folder.
struct FavoritePreview {
    // The 256 x 256 mosaic; nothing when the folder has no usable photo.
    std::optional<platform::Picture> image;
    // Photos in the whole folder tree, and their size in bytes.
    std::int64_t photoCount = 0;
    std::int64_t totalBytes = 0;
};

}  // namespace vt
