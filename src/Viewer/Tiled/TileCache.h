// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Develop/Core/CPUTexture.h"
#include "Viewer/Tiled/TileKey.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace vt {

struct CachedTile {
    explicit CachedTile(TextureRef tileTexture)
        : texture(std::move(tileTexture)),
          memorySize(texture ? std::int64_t(texture->width()) * texture->height() * 4 : 0) {}
    const TextureRef texture;
    const std::int64_t memorySize;  // width x height x 4 bytes
};

// The tiles of a tiled view within a memory budget; the least recently used tile goes first,
// whatever its image or level. Safe across threads: one lock guards everything.
class TileCache {
public:
    static constexpr std::int64_t kMaxMemoryUsage = 209'715'200;  // 200 MiB, 800 full tiles

    TileCache() = default;
    // A smaller budget, for tests that fill it.
    explicit TileCache(std::int64_t maxMemoryUsage) : maxMemoryUsage_(maxMemoryUsage) {}

    // Stores a tile; a key already held keeps its first texture and only counts as used.
    void storeTile(TextureRef texture, const TileKey& key);
    // The held texture, marked as used; null when the key is not held.
    TextureRef texture(const TileKey& key);
    // Whether the key is held; does not count as a use.
    bool containsTile(const TileKey& key) const;

    std::int64_t currentMemoryUsage() const;
    std::int64_t maxMemoryUsage() const { return maxMemoryUsage_; }
    // Held keys, least recently used first.
    std::vector<TileKey> accessOrder() const;

private:
    void recordAccess(const TileKey& key);  // lock held

    std::unordered_map<TileKey, CachedTile> cache_;
    std::vector<TileKey> accessOrder_;
    mutable std::mutex lock_;
    std::int64_t currentMemoryUsage_ = 0;
    std::int64_t maxMemoryUsage_ = kMaxMemoryUsage;
};

}  // namespace vt
