// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Value.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

namespace vt {

// The browser's file-type tests, which live above the cache; start-up installs them.
struct FavoriteFileTests {
    // Whether the browser lists the file as an image.
    std::function<bool(const std::filesystem::path&)> isImageFile;
    // Whether a directory is a package (kept as one document, never entered).
    std::function<bool(const std::filesystem::path&)> isPackage;

    // The cache's own fallback: known photo and camera RAW extensions; packages by name.
    static FavoriteFileTests fallback();
};

struct FavoriteFolderScan {
    // The newest photos lying directly in the folder, newest first, with their dates.
    std::vector<std::pair<std::filesystem::path, Date>> recent;
    // Photos of the whole tree and their total size.
    std::int64_t photoCount = 0;
    std::int64_t totalBytes = 0;
};

// Scans a favourite: a single photo counts as itself; a folder offers the `limit` newest of
// its direct children for the mosaic and counts every photo of its tree. Hidden files,
// vector documents, package contents and files whose attributes cannot be read are left
// out; a folder that cannot be listed scans as empty.
FavoriteFolderScan scanFavoriteFolder(const std::filesystem::path& url, std::size_t limit,
                                      const FavoriteFileTests& tests);

}  // namespace vt
