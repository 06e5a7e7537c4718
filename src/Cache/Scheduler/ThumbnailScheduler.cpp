// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/Scheduler/ThumbnailScheduler.h"

#include "Cache/MultiResolutionCache.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/NoDestructor.h"
#include "Platform/Files/FileUtil.h"
#include "Utils/Logging/Log.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace vt {

namespace fs = std::filesystem;

namespace {

// Connects the scheduler to the cache and the machine's state, chooses the grid's level, and keeps
// the backlog and hold windows readable from other threads. The backing scale, the pending and
// in-flight items, and the window ends each have their own lock. Window ends noted here are read
// back by gateDelay, which pump asks before it hands out work.
constexpr double kDefaultThumbnailSize = 280;

std::mutex backingScaleLock;
double cachedBackingScale = 2.0;

}  // namespace

// Each entry keeps its own copy of the `cache` function and calls it per request, not here, so
// constructing a scheduler does not yet reach for the shared cache.
ThumbnailScheduler::CacheAccess ThumbnailScheduler::CacheAccess::of(std::function<MultiResolutionCache&()> cache) {
    CacheAccess access;
    access.isUndecodable = [cache](const fs::path& image) { return cache().isUndecodable(image); };
    access.isLevelValid = [cache](const fs::path& image, Resolution level) {
        // The transform is asked for on each check, so validity is judged against the image's
        // present edits.
        auto& levels = cache();
        return levels.isCacheValid(image, level, levels.xmpTransform(image));
    };
    access.isWorkQueueIdle = [cache] { return cache().isWorkQueueIdle(); };
    access.workItemCount = [cache] { return cache().workItemCount(); };
    access.generateCaches = [cache](const fs::path& image, const std::vector<Resolution>& levels, Lane lane,
                                    std::int64_t boost, std::weak_ptr<ThumbnailScheduler> scheduler, std::string key,
                                    platform::DispatchGroup group) {
        cache().generateCachesForScheduler(image, levels, lane, boost, std::move(scheduler), std::move(key),
                                           std::move(group));
    };
    return access;
}

ThumbnailScheduler::ThumbnailScheduler()
    : cache(CacheAccess::of([]() -> MultiResolutionCache& { return MultiResolutionCache::shared(); })),
      thermalState([] { return platform::readThermalState(); }),
      isLowPowerModeEnabled([] { return platform::readLowPowerModeEnabled(); }),
      log([](const std::string& line) { VT_BLOG(line); }),
      // The open folder's photos are what the user waits for: handing them out runs at the
      // window's priority, or a busy machine would leave the render slots empty.
      queue(platform::DispatchQueue::serial("com.plumbrook.thumbnail.scheduler", platform::QoS::utility)),
      folderStarted(platform::Clock::current().uptime()) {}

std::shared_ptr<ThumbnailScheduler> ThumbnailScheduler::sharedPointer() {
    // Owned by a shared_ptr because the queued steps use weak_from_this, which would otherwise be
    // empty and turn them into no-ops.
    static platform::detail::NoDestructor<std::shared_ptr<ThumbnailScheduler>> instance(
        std::make_shared<ThumbnailScheduler>());
    return instance.get();
}

ThumbnailScheduler& ThumbnailScheduler::shared() { return *sharedPointer(); }

void ThumbnailScheduler::removeInFlightKey(const std::string& itemKey) {
    std::lock_guard lock(stateLock);
    // pump counts the keys in this set as busy slots and enqueueFolder skips them, so a key left
    // behind would hold a slot and keep its image from being queued again at that level.
    inFlightKeys.erase(itemKey);
}

// For "/a/b.jpg" at a level of 512 pixels the key is "/a/b.jpg#512", so one image can wait at two
// levels as separate items.
std::string ThumbnailScheduler::itemKey(const fs::path& standardized, Resolution level) {
    // Sized exactly: a folder's worth of keys is kept, and appending would leave each one
    // with room to spare.
    const std::string size = std::to_string(pixelSize(level));
    std::string key;
    key.reserve(standardized.native().size() + 1 + size.size());
    key.append(standardized.native()).append("#").append(size);
    return key;
}

fs::path ThumbnailScheduler::Item::url() const {
    if (callerPath) return *callerPath;
    // The last '#' is the separator, since only digits follow it: "/a/b#1.jpg#512" gives back
    // "/a/b#1.jpg".
    return fs::path(std::string_view(key).substr(0, key.rfind('#')));
}

// ---- Grid level

void ThumbnailScheduler::setBackingScale(double scale) {
    // NaN would pass the comparison with zero, hence the separate finite check.
    if (!std::isfinite(scale) || scale <= 0) return;
    std::lock_guard lock(backingScaleLock);
    cachedBackingScale = scale;
}

double ThumbnailScheduler::backingScale() {
    std::lock_guard lock(backingScaleLock);
    return cachedBackingScale;
}

Resolution ThumbnailScheduler::gridResolution() {
    double size = platform::UserDefaults::standard().doubleValue("thumbnailSize");
    // Written as a negation so that NaN also falls back to the default, along with zero and
    // negative sizes.
    if (!(size > 0)) size = kDefaultThumbnailSize;
    const double pixels = std::round(size * backingScale());  // halves away from zero
    // The bounds are inclusive: 128 at scale 2.0 is 256 pixels and stays tiny, while the default
    // 280 at 2.0 is 560 and needs medium.
    if (pixels <= 256) return Resolution::tiny;
    if (pixels <= 512) return Resolution::small;
    if (pixels <= 1024) return Resolution::medium;
    return Resolution::large;
}

// ---- Backlog

std::int64_t ThumbnailScheduler::pendingCount() const {
    std::int64_t count = 0;
    // Running on `queue` puts the read between two steps: pump takes a batch out of `pending` and
    // may put it back when the gate is closed, and this count does not see that middle state.
    queue->sync([&] {
        std::lock_guard lock(stateLock);
        count = static_cast<std::int64_t>(pending.size());
    });
    return count;
}

// May briefly run low while pump holds a batch it has taken out but not yet handed on or put back.
std::int64_t ThumbnailScheduler::pendingCountNow() const {
    std::lock_guard lock(stateLock);
    return static_cast<std::int64_t>(pending.size());
}

std::vector<std::string> ThumbnailScheduler::pendingPaths() const {
    std::vector<std::string> paths;
    queue->sync([&] {
        std::lock_guard lock(stateLock);
        paths.reserve(pending.size());
        for (const Item& item : pending) paths.push_back(item.url().string());
    });
    return paths;
}

// ---- Hold windows

double ThumbnailScheduler::holdClockNow() {
    return std::chrono::duration<double>(platform::Clock::current().uptime().time_since_epoch()).count();
}

void ThumbnailScheduler::noteInteraction(double seconds) {
    const double until = holdClockNow() + seconds;
    std::lock_guard lock(gateLock);
    // The later end wins: with a window open until 100, a call at 98 for 1 second gives 99 and
    // changes nothing.
    interactionUntil = std::max(interactionUntil, until);
}

// Kept apart from the interaction window because gateDelay looks at this end only once that window
// has closed.
void ThumbnailScheduler::noteEditorBusy(double seconds) {
    const double until = holdClockNow() + seconds;
    std::lock_guard lock(gateLock);
    editorBusyUntil = std::max(editorBusyUntil, until);
}

ThumbnailScheduler::HoldWindows ThumbnailScheduler::holdWindows() const {
    std::lock_guard lock(gateLock);
    // An end still at 0 means no such window has been noted, and gateDelay then finds it closed.
    return {interactionUntil, editorBusyUntil};
}

}  // namespace vt
