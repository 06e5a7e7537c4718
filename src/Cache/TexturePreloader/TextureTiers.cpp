// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/TexturePreloader/TextureTiers.h"

namespace vt {

namespace fs = std::filesystem;

// Keeps textures in two maps, one per resolution, with a single recency list across both, oldest
// first. Each entry holds an iterator to its list node, so the node can be moved or dropped
// without a search. Removals and clears draw numbers from one clock, and a load whose stamp is
// older than such a number is refused. The byte totals must change together with the maps and the
// list.
TextureTiers::TextureTiers(std::int64_t budgetBytes) : budgetBytes_(budgetBytes) {}

std::int64_t TextureTiers::byteSize(const CPUTexture& texture) {
    return static_cast<std::int64_t>(texture.rowBytes()) * texture.height();
}

bool TextureTiers::contains(const fs::path& url, bool highResolution) const {
    return tier(highResolution).count(url) != 0;
}

TextureRef TextureTiers::use(const fs::path& url, bool highResolution) {
    auto& entries = tier(highResolution);
    const auto it = entries.find(url);
    if (it == entries.end()) return nullptr;
    // Splicing relinks the node without copying it, so the iterator kept in the entry stays valid.
    recency_.splice(recency_.end(), recency_, it->second.recency);
    return it->second.texture;
}

// A load stamped 5 is refused after a removal numbered 6, but not after one numbered 5, which came
// before it.
bool TextureTiers::isStale(const fs::path& url, Stamp loadBegan) const {
    if (clearedAt_ > loadBegan) return true;
    const auto removed = removedAt_.find(url);
    return removed != removedAt_.end() && removed->second > loadBegan;
}

TextureTiers::StoreResult TextureTiers::store(TextureRef texture, const fs::path& url, bool highResolution,
                                              Stamp loadBegan) {
    if (isStale(url, loadBegan)) return StoreResult::stale;
    return store(std::move(texture), url, highResolution);
}

TextureTiers::StoreResult TextureTiers::storeWithinRoom(TextureRef texture, const fs::path& url, bool highResolution,
                                                        Stamp loadBegan) {
    if (isStale(url, loadBegan)) return StoreResult::stale;
    if (!texture) return StoreResult::overBudget;
    // What a held texture of the URL frees comes back with the replacement.
    const auto& entries = tier(highResolution);
    const auto held = entries.find(url);
    const std::int64_t freed = held == entries.end() ? 0 : byteSize(*held->second.texture);
    const std::int64_t size = byteSize(*texture);
    if (size > budgetBytes_) return StoreResult::overBudget;
    const auto lowResolutionRoom = static_cast<std::int64_t>(double(budgetBytes_) * kLowResolutionShare);
    // A replacement adds no texture: with a limit of 20 and 20 held, a URL among them passes (19 <
    // 20) and a new one does not.
    if (textureLimit_ != 0 && count(highResolution) - (held == entries.end() ? 0 : 1) >= textureLimit_)
        return StoreResult::atLimit;
    // With a budget of 100 and 95 used, replacing a 10 by a 12 fits: 95 - 10 + 12 = 97.
    if (usedBytes_ - freed + size > budgetBytes_) return StoreResult::full;
    // The 256 px pass runs first and could otherwise fill the budget, leaving the 512 px pass no
    // room.
    if (!highResolution && bytes(false) - freed + size > lowResolutionRoom) return StoreResult::full;
    return store(std::move(texture), url, highResolution);
}

TextureTiers::StoreResult TextureTiers::store(TextureRef texture, const fs::path& url, bool highResolution) {
    if (!texture) return StoreResult::overBudget;
    const std::int64_t size = byteSize(*texture);
    // Tested before the held texture is erased, so a refused replacement leaves the old one in
    // place.
    if (size > budgetBytes_) return StoreResult::overBudget;

    auto& entries = tier(highResolution);
    if (const auto held = entries.find(url); held != entries.end()) erase(entries, held);
    recency_.push_back(Key{highResolution, url});
    entries.emplace(url, Entry{std::move(texture), std::prev(recency_.end())});
    usedBytes_ += size;
    tierBytes_[highResolution ? 1 : 0] += size;
    evictToBudget();
    evictToLimit(highResolution);
    return StoreResult::stored;
}

void TextureTiers::setTextureLimit(std::size_t perTier) {
    textureLimit_ = perTier;
    evictToLimit(false);
    evictToLimit(true);
}

void TextureTiers::erase(Tier& entries, Tier::iterator it) {
    const std::int64_t size = byteSize(*it->second.texture);
    usedBytes_ -= size;
    // The tier is told by its address, so callers must pass a reference to the member, not a copy.
    tierBytes_[&entries == &tiers_[1] ? 1 : 0] -= size;
    recency_.erase(it->second.recency);
    entries.erase(it);
}

void TextureTiers::evictToBudget() {
    while (usedBytes_ > budgetBytes_ && !recency_.empty()) {
        const Key& oldest = recency_.front();
        auto& entries = tier(oldest.highResolution);
        erase(entries, entries.find(oldest.url));
    }
}

void TextureTiers::evictToLimit(bool highResolution) {
    if (textureLimit_ == 0) return;
    auto& entries = tier(highResolution);
    auto oldest = recency_.begin();
    while (entries.size() > textureLimit_ && oldest != recency_.end()) {
        // Taken before the erase, which destroys the node that oldest points to.
        const auto next = std::next(oldest);
        if (oldest->highResolution == highResolution) erase(entries, entries.find(oldest->url));
        oldest = next;
    }
}

void TextureTiers::remove(const fs::path& url) {
    for (bool highResolution : {false, true}) {
        auto& entries = tier(highResolution);
        if (const auto it = entries.find(url); it != entries.end()) erase(entries, it);
    }
    // Recorded even when neither tier holds the URL, because a load of it may be under way.
    removedAt_[url] = ++clock_;
}

std::pair<std::size_t, std::size_t> TextureTiers::clear() {
    const std::pair<std::size_t, std::size_t> counts{count(false), count(true)};
    tiers_[0].clear();
    tiers_[1].clear();
    recency_.clear();
    usedBytes_ = 0;
    tierBytes_[0] = tierBytes_[1] = 0;
    // The clear's number is higher than every removal's, so it covers them all and the map need
    // not grow from folder to folder.
    removedAt_.clear();
    clearedAt_ = ++clock_;
    return counts;
}

}  // namespace vt
