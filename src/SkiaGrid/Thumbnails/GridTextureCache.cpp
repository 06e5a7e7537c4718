// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaGrid/Thumbnails/GridTextureCache.h"

#include <algorithm>
#include <vector>

namespace vt {

namespace {

// Holds thumbnails by path and pixel size, tells the caller when one has to be requested, and
// evicts old ones. lookup marks a key pending and answers with the best image at hand; install
// ends the pending state, stores the image or the failure, then evicts. useClock_ orders entries
// by use. rotClock_ stamps both installs and rotations, so comparing two stamps tells whether a
// thumbnail is older than a turn. bytes_ has to follow every change of thumbs_.
std::int64_t bytesOf(const GridTextureCache::Entry& entry) { return entry.image ? entry.image->byteSize() : 0; }

}  // namespace

GridTextureCache::GridTextureCache(std::int64_t budgetBytes) : budgetBytes_(budgetBytes) {}

GridTextureCache::Lookup GridTextureCache::lookup(const std::string& path, int desired, bool mayRequest) {
    Lookup answer;
    const ThumbKey key{path, desired};
    // Marks a running request as wanted in this frame, even when mayRequest is false, so that
    // takeUnwantedPending leaves it alone.
    if (const auto pending = pending_.find(key); pending != pending_.end()) pending->second = frame_;
    const auto found = thumbs_.find(key);
    if (found != thumbs_.end()) {
        Entry& entry = found->second;
        entry.lastUse = ++useClock_;
        if (entry.image) {
            // emplace succeeds only for a key not yet pending, so one request is asked for while
            // the stale image goes on being shown.
            if (mayRequest && entry.stale && pending_.emplace(key, frame_).second) answer.requestNeeded = true;
            answer.image = entry.image;
            answer.stamp = entry.stamp;
            return answer;
        }
        // A failed key is not asked again; a neighbouring size may still serve.
    } else if (mayRequest && pending_.emplace(key, frame_).second) {
        answer.requestNeeded = true;
    }

    Entry* chosen = nullptr;
    int chosenSize = 0;
    for (const int size : kGridPixelSizes) {
        if (size == desired) continue;
        const auto candidate = thumbs_.find({path, size});
        if (candidate == thumbs_.end() || !candidate->second.image) continue;
        // The largest size below the desired one wins; failing that the smallest above.
        const bool better = !chosen || (size < desired && (chosenSize > desired || chosenSize < size)) ||
                            (size > desired && chosenSize > desired && size < chosenSize);
        if (!better) continue;
        chosen = &candidate->second;
        chosenSize = size;
        chosen->lastUse = ++useClock_;
    }
    if (chosen) {
        answer.image = chosen->image;
        answer.stamp = chosen->stamp;
    }
    return answer;
}

std::vector<ThumbKey> GridTextureCache::takeUnwantedPending() {
    std::vector<ThumbKey> unwanted;
    for (auto it = pending_.begin(); it != pending_.end();) {
        // The value is the frame of the last lookup. An older one means the key was not looked up
        // in this frame, and removing it lets a later lookup request it again.
        if (it->second >= frame_) {
            ++it;
            continue;
        }
        unwanted.push_back(it->first);
        it = pending_.erase(it);
    }
    return unwanted;
}

bool GridTextureCache::install(const ThumbKey& key, GridTextureRef image, std::uint64_t delivery) {
    pending_.erase(key);
    ++useClock_;
    ++rotClock_;
    Entry entry;
    // A failure is stored as an entry without an image, which keeps lookup from requesting the key
    // again while the entry stays.
    entry.failed = !image;
    entry.image = std::move(image);
    entry.lastUse = useClock_;
    entry.stamp = rotClock_;
    entry.delivery = delivery;
    // The new bytes are added here and those of a replaced entry taken off below: 100 held, with
    // 40 replaced by 60, gives 120.
    bytes_ += bytesOf(entry);
    if (const auto old = thumbs_.find(key); old != thumbs_.end()) {
        bytes_ -= bytesOf(old->second);
        old->second = std::move(entry);
    } else {
        thumbs_.emplace(key, std::move(entry));
    }
    const bool stored = !thumbs_.at(key).failed;
    // Needs the new entry in the map, because it compares that entry's stamp. Run before eviction,
    // it can free stale images first and so spare others.
    clearPendingRotationIfSatisfied(key);
    evictIfNeeded();
    return stored;
}

bool GridTextureCache::hasLaterDelivery(const ThumbKey& key, std::uint64_t delivery) const {
    const auto found = thumbs_.find(key);
    // An equal delivery number is not later. The held uploads are asked too, since a newer image
    // may not be installed yet.
    if (found != thumbs_.end() && found->second.delivery > delivery) return true;
    return uploads_.holdsLaterDelivery(key, delivery);
}

GridTextureCache::Map::iterator GridTextureCache::erase(Map::iterator it) {
    // The size has to be read before the entry is gone.
    bytes_ -= bytesOf(it->second);
    return thumbs_.erase(it);
}

void GridTextureCache::evictIfNeeded() {
    // The entry count comes first, as that pass may already bring the bytes under the budget.
    if (thumbs_.size() > kMaximumEntries) evictLeastRecentlyUsed(kEntriesKept);
    if (bytes_ > budgetBytes_) evictToByteBudget();
    // The CPU bitmaps are freed with their last reference; there is no GPU resource cache
    // to purge here.
}

void GridTextureCache::evictLeastRecentlyUsed(std::size_t keep) {
    std::vector<Map::iterator> order;
    order.reserve(thumbs_.size());
    // The entries are erased later through these iterators, so Map must keep the others valid when
    // one is erased.
    for (auto it = thumbs_.begin(); it != thumbs_.end(); ++it) order.push_back(it);
    std::sort(order.begin(), order.end(), [](const Map::iterator& a, const Map::iterator& b) {
        if (a->second.lastUse != b->second.lastUse) return a->second.lastUse < b->second.lastUse;
        return a->first.text() < b->first.text();
    });
    // keep must not exceed the number of entries, or the unsigned difference wraps around.
    const std::size_t surplus = order.size() - keep;
    for (std::size_t i = 0; i < surplus; ++i) erase(order[i]);
}

void GridTextureCache::evictToByteBudget() {
    // Thumbnails of the last frame stay even over budget: evicting what is on screen would
    // only bring it back as a new request, over and over.
    std::vector<Map::iterator> order;
    // Entries without an image hold no bytes, so dropping them would gain nothing here.
    for (auto it = thumbs_.begin(); it != thumbs_.end(); ++it)
        if (it->second.image && it->second.lastUse < onScreenFrom_) order.push_back(it);
    std::sort(order.begin(), order.end(), [](const Map::iterator& a, const Map::iterator& b) {
        return a->second.lastUse < b->second.lastUse;
    });
    // The goal is a share of the budget; a share below 1 leaves room for further installs before
    // the next eviction.
    const auto target = static_cast<std::int64_t>(double(budgetBytes_) * kBytesKeptShare);
    for (const auto& it : order) {
        if (bytes_ <= target) break;
        erase(it);
    }
}

void GridTextureCache::invalidate(const std::string& path) {
    // While a rotation is pending, images stay as stale so that the cell has something to show
    // until the new one arrives. Failed entries go, which lets them be requested again.
    const bool rotating = rotations_.count(path) != 0;
    for (auto it = thumbs_.begin(); it != thumbs_.end();) {
        if (it->first.path != path) {
            ++it;
        } else if (rotating && it->second.image) {
            it->second.stale = true;
            ++it;
        } else {
            it = erase(it);
        }
    }
    // With the pending marks gone, the next lookup that may request asks anew.
    std::erase_if(pending_, [&](const auto& pending) { return pending.first.path == path; });
    uploads_.removePath(path);
}

void GridTextureCache::invalidateAll() {
    thumbs_.clear();
    pending_.clear();
    uploads_.clear();
    rotations_.clear();
    bytes_ = 0;
}

void GridTextureCache::noteRotation(const std::string& path, std::int64_t quarterTurns) {
    if (path.empty()) return;
    const auto found = rotations_.find(path);
    // Reducing the argument first keeps the sum from overflowing. The next step brings it into 0
    // to 3: a turn of -1 alone gives 3, and 3 followed by 1 gives 0, which removes the rotation.
    const std::int64_t sum = quarterTurns % 4 + (found == rotations_.end() ? 0 : found->second.turns);
    const std::int64_t turns = ((sum % 4) + 4) % 4;
    if (turns == 0) {
        rotations_.erase(path);
        return;
    }
    // The new stamp makes thumbnails installed so far count as older than the turn.
    rotations_[path] = {turns, ++rotClock_};
}

std::int64_t GridTextureCache::pendingTurns(const std::string& path, std::uint64_t stamp) const {
    if (rotations_.empty() || path.empty()) return 0;
    const auto found = rotations_.find(path);
    // A thumbnail stamped after the rotation needs no further turning.
    if (found == rotations_.end() || stamp >= found->second.stamp) return 0;
    return found->second.turns;
}

std::optional<GridTextureCache::Rotation> GridTextureCache::pendingRotation(const std::string& path) const {
    const auto found = rotations_.find(path);
    if (found == rotations_.end()) return std::nullopt;
    return found->second;
}

void GridTextureCache::clearPendingRotationIfSatisfied(const ThumbKey& key) {
    if (rotations_.empty()) return;
    const auto rotation = rotations_.find(key.path);
    const auto installed = thumbs_.find(key);
    if (rotation == rotations_.end() || installed == thumbs_.end()) return;
    // An image installed before the turn does not settle it.
    if (rotation->second.stamp >= installed->second.stamp) return;
    // The new thumbnail shows the rotation: the stale ones it replaces go.
    for (auto it = thumbs_.begin(); it != thumbs_.end();) {
        if (it->first.path == key.path && it->second.stale && !(it->first == key))
            it = erase(it);
        else
            ++it;
    }
    // Another size older than the turn still needs the rotation when it is drawn, so the record
    // stays until none is left.
    for (const auto& [other, entry] : thumbs_)
        if (other.path == key.path && entry.stamp < rotation->second.stamp) return;
    rotations_.erase(rotation);
}

// Unlike lookup, this leaves lastUse alone, so asking does not affect eviction.
const GridTextureCache::Entry* GridTextureCache::entry(const ThumbKey& key) const {
    const auto found = thumbs_.find(key);
    return found == thumbs_.end() ? nullptr : &found->second;
}

}  // namespace vt
