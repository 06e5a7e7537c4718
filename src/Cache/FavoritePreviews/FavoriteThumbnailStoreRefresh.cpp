// SPDX-License-Identifier: GPL-3.0-or-later
// The refresh of one folder and the composition of its mosaic, all on the store's queue.
#include "Cache/FavoritePreviews/FavoriteMosaic.h"
#include "Cache/FavoritePreviews/FavoriteThumbnailStore.h"
#include "Cache/Generation/RawExtensions.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Files/FileUtil.h"

namespace vt {

namespace fs = std::filesystem;

void FavoriteThumbnailStore::runRefresh(const fs::path& key, bool force, const fs::path& callerURL) {
    if (inFlight_.count(key)) return;  // its composition is under way
    const Date now = platform::Clock::current().now();
    auto found = entries_.find(key);
    // A folder this process has not looked at yet: what an earlier one drew its mosaic from,
    // so that an unchanged folder is told without drawing the mosaic again to compare.
    if (found == entries_.end()) {
        if (auto persisted = persistedEntry(key)) found = entries_.emplace(key, std::move(*persisted)).first;
    }
    const std::optional<Entry> previous =
        found != entries_.end() ? std::optional<Entry>(found->second) : std::nullopt;

    if (!force && previous) {
        if (now - previous->lastScan < std::chrono::duration_cast<Date::duration>(platform::Duration(kRescanInterval)))
            return;
        // An unchanged folder date says no photo came or went; a develop change of a photo
        // shown moves no date in the folder, so its state is compared as well.
        if (previous->hasImage && !previous->stale) {
            const auto folderDate = platform::modificationDate(callerURL);
            if (folderDate && folderDate == previous->folderDate && developStatesUnchanged(*previous)) {
                found->second.lastScan = now;
                showRestored(key, found->second);
                return;
            }
        }
    }

    const auto folderDate = platform::modificationDate(callerURL);
    const auto scan = scanFavoriteFolder(callerURL, kMosaicPhotoLimit, fileTests());

    if (scan.recent.empty()) {
        if (environment_.isOnUnmountedVolume && environment_.isOnUnmountedVolume(key)) {
            // The disk is away: keep what was shown until it comes back.
            if (found != entries_.end()) found->second.lastScan = now;
            return;
        }
        Entry entry;
        entry.folderDate = folderDate;
        entry.lastScan = now;
        entry.photoCount = scan.photoCount;
        entry.totalBytes = scan.totalBytes;
        entries_[key] = entry;
        const bool unchanged = previous && !previous->hasImage && previous->photoCount == scan.photoCount &&
                               previous->totalBytes == scan.totalBytes;
        if (!unchanged) publish(key, std::nullopt, scan.photoCount, scan.totalBytes);
        return;
    }

    std::vector<fs::path> urls;
    std::vector<Date> dates;
    for (const auto& [url, date] : scan.recent) {
        // One spelling per photo, whichever spelling of the folder was scanned, so that the
        // sources compare equal across refreshes and the cache sees one image.
        urls.push_back(platform::standardizedPath(url));
        dates.push_back(date);
    }

    if (previous && previous->hasImage && !previous->stale && previous->sources == urls &&
        previous->sourceDates == dates && developStatesUnchanged(*previous)) {
        Entry entry = *previous;
        entry.folderDate = folderDate;
        entry.lastScan = now;
        entry.photoCount = scan.photoCount;
        entry.totalBytes = scan.totalBytes;
        const bool countsChanged = previous->photoCount != scan.photoCount || previous->totalBytes != scan.totalBytes;
        // New counts are written beside the same picture; one whose file no longer decodes is drawn again.
        if (!countsChanged || readMosaic(key, entry)) {
            if (countsChanged) entry.restored = false;
            entries_[key] = entry;
            if (countsChanged) publish(key, entry.image, scan.photoCount, scan.totalBytes, &entry);
            else showRestored(key, entries_[key]);
            return;
        }
    }

    Composition composition;
    composition.callerURL = callerURL;
    composition.urls = std::move(urls);
    composition.dates = std::move(dates);
    composition.folderDate = folderDate;
    composition.photoCount = scan.photoCount;
    composition.totalBytes = scan.totalBytes;
    compose(key, std::move(composition));
}

namespace {

// X3F files never get a tile, so they are neither watched nor asked for their state.
bool neverShown(const fs::path& photo) { return isUnrenderedRawFile(photo); }

}  // namespace

std::string FavoriteThumbnailStore::developStateKey(const fs::path& photo) const {
    if (neverShown(photo) || !environment_.levels.developStateKey) return {};
    return environment_.levels.developStateKey(photo);
}

std::vector<std::string> FavoriteThumbnailStore::developStateKeys(const std::vector<fs::path>& photos) const {
    std::vector<std::string> keys;
    keys.reserve(photos.size());
    for (const auto& photo : photos) keys.push_back(developStateKey(photo));
    return keys;
}

bool FavoriteThumbnailStore::developStatesUnchanged(const Entry& entry) const {
    return developStateKeys(entry.sources) == entry.sourceStates;
}

void FavoriteThumbnailStore::compose(const fs::path& key, Composition composition) {
    const std::size_t count = composition.urls.size();
    composition.id = nextCompositionID_++;
    composition.states.assign(count, std::string());
    composition.tiles.assign(count, std::nullopt);
    composition.delivered.assign(count, false);
    composition.outstanding = count;
    const std::uint64_t id = composition.id;
    const std::vector<fs::path> urls = composition.urls;
    auto& running = inFlight_[key];
    running = std::move(composition);

    const std::weak_ptr<FavoriteThumbnailStore> weak = weak_from_this();
    const auto& levels = environment_.levels;
    for (std::size_t slot = 0; slot < count; ++slot) {
        // Every outcome reaches the slot through the queue, also one answered at once.
        auto deliver = [weak, queue = queue_, key, id, slot](std::optional<platform::Picture> image) {
            queue->async([weak, key, id, slot, image = std::move(image)]() mutable {
                if (auto self = weak.lock()) self->deliverSlot(key, id, slot, std::move(image));
            });
        };
        const fs::path& photo = urls[slot];
        if (neverShown(photo) || !levels.requestTinyLevel) {
            deliver(std::nullopt);
            continue;
        }
        if (levels.startSidecarMonitoring) levels.startSidecarMonitoring(photo);
        running.states[slot] = developStateKey(photo);
        levels.requestTinyLevel(photo, std::move(deliver));
    }
    queue_->asyncAfter(platform::Duration(kCompositionTimeout), [weak, key, id] {
        if (auto self = weak.lock()) self->finishComposition(key, id);
    });
}

void FavoriteThumbnailStore::deliverSlot(const fs::path& key, std::uint64_t compositionID, std::size_t slot,
                                         std::optional<platform::Picture> image) {
    const auto found = inFlight_.find(key);
    if (found == inFlight_.end() || found->second.id != compositionID) return;  // finished without it
    Composition& composition = found->second;
    if (slot >= composition.tiles.size() || composition.delivered[slot]) return;
    composition.delivered[slot] = true;
    if (image && !image->isNull()) composition.tiles[slot] = std::move(image);
    if (--composition.outstanding == 0) finishComposition(key, compositionID);
}

void FavoriteThumbnailStore::finishComposition(const fs::path& key, std::uint64_t compositionID) {
    const auto found = inFlight_.find(key);
    if (found == inFlight_.end() || found->second.id != compositionID) return;
    const Composition composition = std::move(found->second);
    inFlight_.erase(found);

    std::vector<platform::Picture> images;
    for (const auto& slot : composition.tiles)
        if (slot) images.push_back(*slot);
    const auto mosaic = images.empty() ? std::nullopt : composeFavoriteMosaic(images);

    Entry entry;
    entry.lastScan = platform::Clock::current().now();
    entry.photoCount = composition.photoCount;
    entry.totalBytes = composition.totalBytes;
    if (mosaic) {
        entry.sources = composition.urls;
        entry.sourceDates = composition.dates;
        entry.sourceStates = composition.states;
        entry.folderDate = composition.folderDate;
        entry.hasImage = true;
        entry.image = mosaic;
        // Tiles that never arrived are asked for again by the next refresh.
        entry.stale = composition.outstanding > 0;
    }
    entries_[key] = entry;
    publish(key, mosaic, composition.photoCount, composition.totalBytes, &entry);

    if (recomposeAfterFinishing_.erase(key)) {
        // A photo shown was invalidated while its tile was being read: draw the mosaic again.
        if (entry.hasImage) entries_[key].stale = true;
        refresh(composition.callerURL, true);
    }
}

}  // namespace vt
