// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SkiaGrid/Thumbnails/GridTexture.h"
#include "SkiaGrid/Thumbnails/ThumbKey.h"
#include "SkiaGrid/Thumbnails/UploadQueue.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vt {

// The grid's thumbnails by file path and pixel size, the keys asked of the host and not yet
// answered, the converted thumbnails waiting for their install, and the quarter turns
// noted for files whose thumbnails do not show them yet. Least recently used thumbnails
// go when there are too many or they take too many bytes. Main thread only.
class GridTextureCache {
public:
    // The stamp of "no thumbnail": older than nothing, so no rotation applies to it.
    static constexpr std::uint64_t kNoStamp = std::numeric_limits<std::uint64_t>::max();
    // Above this many entries the least recently used go, down to kEntriesKept.
    static constexpr std::size_t kMaximumEntries = 3000;
    static constexpr std::size_t kEntriesKept = 2400;
    // Above the byte budget the least recently used go down to this share of it.
    static constexpr double kBytesKeptShare = 0.8;

    struct Entry {
        // None when the key failed.
        GridTextureRef image;
        bool failed = false;
        // Kept on screen until its replacement arrives (its file was invalidated while a
        // rotation was pending).
        bool stale = false;
        std::uint64_t lastUse = 0;
        // The rotation clock at install: which noted rotations the image already shows.
        std::uint64_t stamp = 0;
        std::uint64_t delivery = 0;
    };

    struct Rotation {
        // 1 to 3 quarter turns clockwise.
        std::int64_t turns = 0;
        std::uint64_t stamp = 0;
    };

    struct Lookup {
        GridTextureRef image;
        std::uint64_t stamp = kNoStamp;
        // The key was just marked pending: the caller asks the host for it.
        bool requestNeeded = false;
    };

    explicit GridTextureCache(std::int64_t budgetBytes);

    // The image to draw for the file at the desired size: the exact key when it has an
    // image, else the largest size below it, else the smallest above it. With
    // `mayRequest`, a missing or stale exact key not yet pending becomes pending and the
    // answer says to request it; a failed key is never requested again.
    Lookup lookup(const std::string& path, int desired, bool mayRequest);

    // Stores the answer for the key (an image, or none for a failed key) as the most
    // recently used entry, clears the key's pending state and drops what it makes stale;
    // then evicts. Answers whether an image was stored.
    bool install(const ThumbKey& key, GridTextureRef image, std::uint64_t delivery);
    // Whether an answer given later than `delivery` is already installed or waiting.
    bool hasLaterDelivery(const ThumbKey& key, std::uint64_t delivery) const;

    // Entries used from now on count as on screen: the byte budget does not evict them
    // before the next frame.
    void beginFrame() {
        onScreenFrom_ = useClock_ + 1;
        ++frame_;
    }
    // Pending keys that the current frame did not look up (their cells left the screen): no
    // longer pending, so that a cell coming back asks again.
    std::vector<ThumbKey> takeUnwantedPending();
    void evictIfNeeded();

    // Forgets the file's thumbnails, pending keys and waiting uploads; a thumbnail whose
    // file has a rotation pending stays as stale until its replacement arrives.
    void invalidate(const std::string& path);
    void invalidateAll();

    bool isPending(const ThumbKey& key) const { return pending_.count(key) != 0; }
    void forgetPending(const ThumbKey& key) { pending_.erase(key); }
    std::size_t pendingCount() const { return pending_.size(); }

    // Adds quarter turns (clockwise positive) to the file's pending rotation, modulo 4.
    void noteRotation(const std::string& path, std::int64_t quarterTurns);
    // The turns to apply to the file's thumbnail installed at `stamp`: the pending ones
    // when the thumbnail predates them, else 0.
    std::int64_t pendingTurns(const std::string& path, std::uint64_t stamp) const;
    std::optional<Rotation> pendingRotation(const std::string& path) const;

    UploadQueue& uploads() { return uploads_; }
    const UploadQueue& uploads() const { return uploads_; }

    const Entry* entry(const ThumbKey& key) const;
    std::size_t size() const { return thumbs_.size(); }
    std::int64_t bytes() const { return bytes_; }
    std::int64_t budgetBytes() const { return budgetBytes_; }

private:
    using Map = std::unordered_map<ThumbKey, Entry, ThumbKeyHash>;

    Map::iterator erase(Map::iterator it);
    void evictLeastRecentlyUsed(std::size_t keep);
    void evictToByteBudget();
    void clearPendingRotationIfSatisfied(const ThumbKey& key);

    Map thumbs_;
    // Pending keys with the last frame that looked them up.
    std::unordered_map<ThumbKey, std::uint64_t, ThumbKeyHash> pending_;
    std::unordered_map<std::string, Rotation> rotations_;
    UploadQueue uploads_;
    std::uint64_t useClock_ = 0;
    std::uint64_t rotClock_ = 0;
    std::uint64_t onScreenFrom_ = 0;
    std::uint64_t frame_ = 0;
    std::int64_t bytes_ = 0;
    std::int64_t budgetBytes_;
};

}  // namespace vt
