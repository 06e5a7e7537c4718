// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>

namespace vt {

// The pixel sizes the grid asks thumbnails in, smallest first.
inline constexpr std::array<int, 4> kGridPixelSizes = {256, 512, 1024, 2048};
// Folder cells always use the smallest.
inline constexpr int kFolderPixelSize = 256;

// A thumbnail of the grid's cache: a file's path and a pixel size. The two stay apart, so
// a path that itself contains "#" never passes for another file's key.
struct ThumbKey {
    std::string path;
    int pixelSize = 0;

    // "path#size", as log lines show the key.
    std::string text() const { return path + "#" + std::to_string(pixelSize); }
    bool operator==(const ThumbKey&) const = default;
    bool operator<(const ThumbKey& other) const {
        return path != other.path ? path < other.path : pixelSize < other.pixelSize;
    }
};

struct ThumbKeyHash {
    std::size_t operator()(const ThumbKey& key) const noexcept {
        return std::hash<std::string>()(key.path) * 31 + std::hash<int>()(key.pixelSize);
    }
};

// The path text of a cell's URL as the cache keys it (empty for no URL).
std::string thumbPath(const std::filesystem::path& url);
inline ThumbKey thumbKey(const std::filesystem::path& url, int pixelSize) { return {thumbPath(url), pixelSize}; }

}  // namespace vt
