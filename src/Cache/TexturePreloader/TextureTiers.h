// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Develop/Core/CPUTexture.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <list>
#include <map>
#include <utility>

namespace vt {

// The preloader's two RAM tiers (256 px and 512 px textures by image URL) under one byte
// budget: storing past the budget evicts the least recently used textures of either tier,
// except for a warm-up's store, which never evicts: it is refused once the tiers are full,
// so that a folder larger than the budget keeps its first images (and what the viewer took)
// instead of cycling every texture through RAM to end with its last ones.
// The tiers also remember when a URL was last removed, so that a texture whose load began
// before that removal (an invalidation, a rotation, a clear) is refused instead of bringing
// back stale pixels. Not thread-safe: its owner touches it on one serial queue only.
class TextureTiers {
public:
    // A point in the tiers' history, taken before a load begins.
    using Stamp = std::uint64_t;

    enum class StoreResult {
        stored,
        // The URL was removed (or the tiers cleared) after the load's stamp was taken.
        stale,
        // The texture alone is larger than the whole budget.
        overBudget,
        // A warm-up's store that would have had to evict.
        full,
        // A warm-up's store past the tier's texture limit.
        atLimit,
    };

    // The 256 px textures a warm-up stores may take this share of the budget: a 512 px
    // texture is four times the size of a 256 px one, so a full budget holds as many of each.
    static constexpr double kLowResolutionShare = 0.2;

    explicit TextureTiers(std::int64_t budgetBytes);

    bool contains(const std::filesystem::path& url, bool highResolution) const;
    // The held texture, marked as the most recently used; null when the tier lacks it.
    TextureRef use(const std::filesystem::path& url, bool highResolution);

    Stamp stamp() const { return clock_; }
    // Stores the texture (replacing one held for the URL) when the URL was not removed since
    // `loadBegan`, then evicts least recently used textures until the budget holds.
    StoreResult store(TextureRef texture, const std::filesystem::path& url, bool highResolution, Stamp loadBegan);
    // The same without a load stamp (a texture set directly).
    StoreResult store(TextureRef texture, const std::filesystem::path& url, bool highResolution);
    // A warm-up's store: as `store` with a stamp, but `full` instead of evicting anything, and
    // the 256 px tier filled only to its share of the budget.
    StoreResult storeWithinRoom(TextureRef texture, const std::filesystem::path& url, bool highResolution,
                                Stamp loadBegan);

    // At most `perTier` textures in each tier (0: no limit beyond the budget); the least
    // recently used of a tier give way to a store past it, and a warm-up's store is refused.
    void setTextureLimit(std::size_t perTier);
    std::size_t textureLimit() const { return textureLimit_; }

    // Removes the URL from both tiers.
    void remove(const std::filesystem::path& url);
    // Empties both tiers; answers how many textures each held (256 px, 512 px).
    std::pair<std::size_t, std::size_t> clear();

    std::size_t count(bool highResolution) const { return tiers_[highResolution ? 1 : 0].size(); }
    std::int64_t bytes() const { return usedBytes_; }
    std::int64_t bytes(bool highResolution) const { return tierBytes_[highResolution ? 1 : 0]; }
    std::int64_t budgetBytes() const { return budgetBytes_; }

    static std::int64_t byteSize(const CPUTexture& texture);

private:
    struct Key {
        bool highResolution;
        std::filesystem::path url;
    };
    struct Entry {
        TextureRef texture;
        std::list<Key>::iterator recency;
    };
    using Tier = std::map<std::filesystem::path, Entry>;

    Tier& tier(bool highResolution) { return tiers_[highResolution ? 1 : 0]; }
    const Tier& tier(bool highResolution) const { return tiers_[highResolution ? 1 : 0]; }
    void erase(Tier& tier, Tier::iterator it);
    void evictToBudget();
    void evictToLimit(bool highResolution);
    bool isStale(const std::filesystem::path& url, Stamp loadBegan) const;

    std::int64_t budgetBytes_;
    std::size_t textureLimit_ = 0;
    std::int64_t usedBytes_ = 0;
    std::int64_t tierBytes_[2] = {0, 0};
    Tier tiers_[2];
    // Least recently used first.
    std::list<Key> recency_;

    Stamp clock_ = 0;
    Stamp clearedAt_ = 0;
    // Only URLs removed since the last clear; the clear stamp covers everything older.
    std::map<std::filesystem::path, Stamp> removedAt_;
};

}  // namespace vt
