// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cache/Lane.h"
#include "Cache/Keys/Resolution.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/System/ThermalState.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace vt {

class MultiResolutionCache;

// Fills in, in the background, the cached level that the thumbnail grid shows for every
// image of the folder the browser just opened. It renders nothing itself: it keeps a few
// images (2 RAW files, or `otherSlots` others) in the cache's prefetch lane, handing out the
// next one as soon as one is answered, and holds back while the user scrolls or zooms the
// grid, right after a heavy develop render, while an editor is busy, while the cache has
// other work, or while the machine is hot. One folder's work at a time: opening another
// folder drops what was still waiting.
//
// Scheduling needs an instance owned by a shared_ptr (its queued steps hold it weakly).
class ThumbnailScheduler : public std::enable_shared_from_this<ThumbnailScheduler> {
public:
    // Window ends, in seconds of holdClockNow().
    struct HoldWindows {
        double interactionUntil = 0;
        double editorBusyUntil = 0;
    };

    // Whether background work may start now, and if not, how long to wait.
    struct GateDecision {
        double delay = 0;  // seconds
        bool ready = false;
    };

    using BatchRequest =
        std::function<void(const std::filesystem::path& image, const std::vector<Resolution>& levels, Lane lane,
                           std::int64_t priorityBoost, std::weak_ptr<ThumbnailScheduler> scheduler,
                           std::string itemKey, platform::DispatchGroup group)>;

    // What the scheduler asks of the thumbnail cache. Each member defaults to the shared
    // cache; tests replace them before the first scheduleFolder.
    struct CacheAccess {
        // Failed often enough that it is no longer tried.
        std::function<bool(const std::filesystem::path&)> isUndecodable;
        // The level is valid under the image's current develop state.
        std::function<bool(const std::filesystem::path&, Resolution)> isLevelValid;
        // Neither work list holds anything and nothing is being processed.
        std::function<bool()> isWorkQueueIdle;
        // Items waiting in the cache's work lists or taken and not yet answered: while the
        // scheduler has items in flight, the cache holds other work when it holds more.
        std::function<std::size_t()> workItemCount;
        // Must leave the group and clear the item key exactly once, when the batch is answered.
        BatchRequest generateCaches;

        // Every entry asks the cache `cache` returns (the shared one for the program's scheduler).
        static CacheAccess of(std::function<MultiResolutionCache&()> cache);
    };

    static ThumbnailScheduler& shared();
    // The same instance, for holders that must not keep it alive (the cache's batches).
    static std::shared_ptr<ThumbnailScheduler> sharedPointer();
    ThumbnailScheduler();
    ThumbnailScheduler(const ThumbnailScheduler&) = delete;
    ThumbnailScheduler& operator=(const ThumbnailScheduler&) = delete;

    // ---- Background scheduling

    // Takes up the folder's images at the grid's current level: computes the level here,
    // then adds the images on the scheduler's queue. Any thread.
    void scheduleFolder(const std::filesystem::path& folder, const std::vector<std::filesystem::path>& images);
    // The same for paths shared with the folder's listing, which the wait for the queue then
    // does not copy; the form above shares copies of its paths and comes here.
    using SharedPaths = std::vector<std::shared_ptr<const std::filesystem::path>>;
    void scheduleFolder(const std::filesystem::path& folder, SharedPaths images);
    // On `queue`: a new folder drops what was pending, then every image not yet pending or in
    // flight at `level` is queued (undecodable images and "x3f" files are skipped).
    void enqueueFolder(const std::filesystem::path& folder, const std::vector<std::filesystem::path>& images,
                       Resolution level);
    void enqueueFolder(const std::filesystem::path& folder, const SharedPaths& images, Resolution level);
    // On `queue`: hands out as many items as slots are free, or finds the folder done. An
    // answered item starts the next cycle.
    void pump();
    GateDecision gateDelay() const;
    // The level the grid shows: the user default "thumbnailSize" (280 when unset) times the
    // backing scale.
    static Resolution gridResolution();

    // The backlog (the cache's log panel), read on `queue`, which changes it. Any thread.
    std::int64_t pendingCount() const;
    // The same count under the state lock only, without waiting for work that holds
    // `queue`: for readers on the main thread (the sidebar's progress strip).
    std::int64_t pendingCountNow() const;
    // File paths of the pending items, head first.
    std::vector<std::string> pendingPaths() const;

    // The main screen's backing scale factor; 2.0 until the app sets it. Non-positive or
    // non-finite values are ignored.
    static void setBackingScale(double scale);
    static double backingScale();

    // ---- Hold windows

    // Keeps the interaction window open until at least now + seconds; never shortens it.
    // Any thread.
    void noteInteraction(double seconds);
    // The same for the editor-busy window.
    void noteEditorBusy(double seconds);

    // A batch the scheduler started has been answered.
    void removeInFlightKey(const std::string& itemKey);

    // Both ends, read together.
    HoldWindows holdWindows() const;

    // The clock of the windows: the process clock's monotonic time in seconds, so that a
    // change of the wall clock neither stretches nor cuts a window short.
    static double holdClockNow();

    // ---- Seams (set before the first scheduleFolder, then only read)

    CacheAccess cache;
    std::function<platform::ThermalState()> thermalState;
    std::function<bool()> isLowPowerModeEnabled;
    // The buffered log.
    std::function<void(const std::string&)> log;
    // Photos other than RAW files in flight at once.
    std::size_t otherSlots = defaultOtherSlots();

    // Six, or one more than the cache renders ahead of need at once where that is more: the
    // one waiting in the cache's list starts as soon as a render ends, before that render's
    // answer has come back here, so no render worker waits for the hand-out.
    static std::size_t defaultOtherSlots();

    // "com.plumbrook.thumbnail.scheduler": every scheduling step runs here.
    const platform::QueuePtr queue;

private:
    // A folder's worth of these waits at once, so an item keeps text only: a path would
    // hold its component list as well.
    struct Item {
        // The standardized path, "#", the level's pixel size: what tells work apart.
        std::string key;
        // The path as the caller passed it, when it is not the key's path (mostly none).
        std::unique_ptr<const std::string> callerPath;
        Resolution level = Resolution::tiny;
        std::int64_t generation = 0;
        bool isRaw = false;

        // The path as the caller passed it.
        std::filesystem::path url() const;
    };

    static std::string itemKey(const std::filesystem::path& standardized, Resolution level);
    void pumpLater(double seconds);
    // On `queue`: one item handed out in `itemGeneration` has been answered.
    void itemAnswered(std::int64_t itemGeneration, bool raw);
    // The cache holds work other than the items this scheduler has in flight.
    bool cacheHasOtherWork() const;
    double pauseAfterBatch(bool raw) const;

    mutable std::mutex gateLock;
    double interactionUntil = 0;
    double editorBusyUntil = 0;

    mutable std::mutex stateLock;
    std::deque<Item> pending;
    // Views of the pending items' keys: a deque keeps its elements in place when either end
    // changes, and an item leaves `pending` only after its key left this set.
    std::unordered_set<std::string_view> pendingKeys;
    std::set<std::string> inFlightKeys;
    std::int64_t generation = 0;
    bool pumping = false;
    std::optional<std::filesystem::path> currentFolder;
    std::int64_t doneThisFolder = 0;
    std::int64_t totalThisFolder = 0;
    // Items of the current folder handed to the cache and not yet answered: its "done" line
    // waits for them.
    std::int64_t inFlightThisFolder = 0;
    std::chrono::steady_clock::time_point folderStarted;
};

}  // namespace vt
