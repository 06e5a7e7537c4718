// SPDX-License-Identifier: GPL-3.0-or-later
#include "Viewer/Tiled/TileCache.h"

#include <algorithm>

namespace vt {

// Keeps tiles in a map and their order of use in a separate list, front oldest. The two must
// change together under the lock, because eviction picks its victim from the list and subtracts
// that tile's bytes from the running total. Storing and fetching both move a key to the back.
void TileCache::storeTile(TextureRef texture, const TileKey& key) {
    std::lock_guard guard(lock_);
    if (cache_.count(key)) {
        recordAccess(key);
        return;
    }
    CachedTile tile(std::move(texture));
    // The budget may be filled exactly; only going past it evicts.
    while (currentMemoryUsage_ + tile.memorySize > maxMemoryUsage_ && !cache_.empty()) {
        const TileKey oldest = accessOrder_.front();
        if (auto it = cache_.find(oldest); it != cache_.end()) {
            currentMemoryUsage_ -= it->second.memorySize;
            cache_.erase(it);
        }
        accessOrder_.erase(accessOrder_.begin());
    }
    // A tile larger than the whole budget still gets here, once the loop has emptied the cache.
    currentMemoryUsage_ += tile.memorySize;
    cache_.emplace(key, std::move(tile));
    accessOrder_.push_back(key);
}

TextureRef TileCache::texture(const TileKey& key) {
    std::lock_guard guard(lock_);
    auto it = cache_.find(key);
    if (it == cache_.end()) return nullptr;
    recordAccess(key);
    return it->second.texture;
}

bool TileCache::containsTile(const TileKey& key) const {
    std::lock_guard guard(lock_);
    return cache_.count(key) != 0;
}

std::int64_t TileCache::currentMemoryUsage() const {
    std::lock_guard guard(lock_);
    return currentMemoryUsage_;
}

std::vector<TileKey> TileCache::accessOrder() const {
    std::lock_guard guard(lock_);
    return accessOrder_;
}

void TileCache::recordAccess(const TileKey& key) {
    // Removing the key before appending keeps it in the list once: using a in a, b, c gives b, c,
    // a.
    accessOrder_.erase(std::remove(accessOrder_.begin(), accessOrder_.end(), key), accessOrder_.end());
    accessOrder_.push_back(key);
}

}  // namespace vt
