// SPDX-License-Identifier: GPL-3.0-or-later
// The scheduler's work on its queue: taking up a folder, handing out batches, the gate.
#include "Cache/Scheduler/ThumbnailScheduler.h"

#include "Cache/OpenEditors/RawEditorRegistry.h"
#include "Cache/Generation/RawExtensions.h"
#include "Metadata/Model/RawFileExtensions.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/RenderWorkers.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Foundation/NumberText.h"

#include <algorithm>
#include <string_view>

namespace vt {

namespace fs = std::filesystem;

namespace {

// Items in flight at once.
constexpr std::size_t kRawSlots = 2;
constexpr std::size_t kFewestOtherSlots = 6;
constexpr double kRawPause = 1.5;
constexpr double kOtherPause = 0.4;
constexpr double kLowPowerFactor = 2.5;
constexpr double kFairThermalFactor = 1.75;
constexpr double kHotWait = 5;
constexpr double kMinimumWait = 0.75;

}  // namespace

std::size_t ThumbnailScheduler::defaultOtherSlots() {
    return std::max(kFewestOtherSlots, platform::renderWorkerCount() + 1);
}

namespace {

ThumbnailScheduler::SharedPaths sharedPaths(const std::vector<fs::path>& images) {
    ThumbnailScheduler::SharedPaths shared;
    shared.reserve(images.size());
    for (const fs::path& image : images) shared.push_back(std::make_shared<const fs::path>(image));
    return shared;
}

}  // namespace

void ThumbnailScheduler::scheduleFolder(const fs::path& folder, const std::vector<fs::path>& images) {
    scheduleFolder(folder, sharedPaths(images));
}

void ThumbnailScheduler::scheduleFolder(const fs::path& folder, SharedPaths images) {
    const Resolution level = gridResolution();
    queue->async([weak = weak_from_this(), folder, images = std::move(images), level] {
        if (auto self = weak.lock()) self->enqueueFolder(folder, images, level);
    });
}

void ThumbnailScheduler::enqueueFolder(const fs::path& folder, const std::vector<fs::path>& images, Resolution level) {
    enqueueFolder(folder, sharedPaths(images), level);
}

void ThumbnailScheduler::enqueueFolder(const fs::path& folder, const SharedPaths& images, Resolution level) {
    const fs::path standardizedFolder = platform::standardizedPath(folder);
    std::int64_t dropped = 0;
    std::int64_t queued = 0;
    std::int64_t skipped = 0;
    std::size_t pendingNow = 0;
    bool startPump = false;
    {
        std::lock_guard lock(stateLock);
        if (currentFolder != standardizedFolder) {
            ++generation;
            dropped = static_cast<std::int64_t>(pending.size());
            pending.clear();
            pendingKeys.clear();
            currentFolder = standardizedFolder;
            doneThisFolder = 0;
            totalThisFolder = 0;
            inFlightThisFolder = 0;
            folderStarted = platform::Clock::current().uptime();
        }
        for (const auto& shared : images) {
            const fs::path& image = *shared;
            const std::string extension = platform::lowercaseExtension(image);
            if (isUnrenderedRawFile(image) || cache.isUndecodable(image)) {
                ++skipped;
                continue;
            }
            const fs::path standardized = platform::standardizedPath(image);
            std::string key = itemKey(standardized, level);
            if (pendingKeys.count(key) || inFlightKeys.count(key)) continue;
            auto callerPath =
                standardized.native() == image.native() ? nullptr : std::make_unique<const std::string>(image.string());
            pending.push_back(Item{std::move(key), std::move(callerPath), level, generation,
                                   isRawFileExtension(extension)});
            pendingKeys.insert(pending.back().key);
            ++queued;
        }
        totalThisFolder += queued;
        pendingNow = pending.size();
        if (!pending.empty() && !pumping) {
            pumping = true;
            startPump = true;
        }
    }

    if (dropped > 0)
        log("🧹 SCHEDULER: dropped " + std::to_string(dropped) + " prefetch items on folder change → " +
            platform::lastPathComponent(standardizedFolder));
    const std::string name = platform::lastPathComponent(folder);
    if (queued > 0)
        log("🧊 SCHEDULER: " + name + " +" + std::to_string(queued) + " queued (" + std::to_string(pendingNow) +
            " pending) @" + std::to_string(pixelSize(level)) + "px");
    if (skipped > 0)
        log("⛔️ SCHEDULER: " + name + " — " + std::to_string(skipped) + " files that cannot be decoded " +
            "left out of the queue (placeholders in the grid, not counted as missing thumbnails)");
    if (startPump) pumpLater(0);
}

void ThumbnailScheduler::pumpLater(double seconds) {
    queue->asyncAfter(platform::Duration(seconds), [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->pump();
    });
}

void ThumbnailScheduler::pump() {
    std::int64_t cycleGeneration = 0;
    std::vector<Item> batch;
    bool raw = false;
    {
        std::unique_lock lock(stateLock);
        cycleGeneration = generation;
        if (pending.empty()) {
            pumping = false;
            // The last of the folder's items in flight pumps again when it is answered.
            if (inFlightThisFolder > 0) return;
            const std::int64_t total = totalThisFolder;
            const std::int64_t done = doneThisFolder;
            const std::string name = currentFolder ? platform::lastPathComponent(*currentFolder) : "?";
            const double seconds =
                std::chrono::duration<double>(platform::Clock::current().uptime() - folderStarted).count();
            doneThisFolder = 0;
            totalThisFolder = 0;
            lock.unlock();
            if (total > 0)
                log("🧊 SCHEDULER: " + name + " prefetch done — " + std::to_string(done) + "/" +
                    std::to_string(total) + " in " + platform::fixedDecimalText(seconds, 1) + "s");
            return;
        }
        // The slots are kept full: each answered item makes room for the next, so that one
        // slow photo holds back no other. A RAW file costs far more to render, so fewer of
        // them go at once, and what is handed out at once is of one kind.
        raw = pending.front().isRaw;
        const std::size_t slots = raw ? kRawSlots : std::max<std::size_t>(1, otherSlots);
        const std::size_t busy = inFlightKeys.size();
        if (busy >= slots) {
            pumping = false;  // the next answer pumps again
            return;
        }
        while (batch.size() < slots - busy && !pending.empty() && pending.front().isRaw == raw) {
            pendingKeys.erase(pending.front().key);
            batch.push_back(std::move(pending.front()));
            pending.pop_front();
        }
    }

    std::vector<Item> work;
    std::int64_t finished = 0;
    for (Item& item : batch) {
        if (cache.isLevelValid(item.url(), item.level))
            ++finished;
        else
            work.push_back(std::move(item));
    }
    if (finished > 0) {
        std::lock_guard lock(stateLock);
        doneThisFolder += finished;
    }
    if (work.empty()) {
        pumpLater(0);
        return;
    }

    const GateDecision gate = gateDelay();
    if (!gate.ready) {
        {
            std::lock_guard lock(stateLock);
            // Work of a folder left meanwhile is dropped rather than put back.
            if (generation == cycleGeneration) {
                for (auto it = work.rbegin(); it != work.rend(); ++it) {
                    pending.push_front(std::move(*it));
                    pendingKeys.insert(pending.front().key);
                }
            }
        }
        pumpLater(gate.delay);
        return;
    }

    {
        std::lock_guard lock(stateLock);
        pumping = false;  // from here on, answers pump again
        inFlightThisFolder += static_cast<std::int64_t>(work.size());
    }
    for (const Item& item : work) {
        platform::DispatchGroup group;
        group.enter();
        // The editor owns the image's look while it is open; its levels are refreshed when
        // it closes. Such an item counts as answered at once.
        const fs::path url = item.url();
        if (isImageOpenInRawEditor(platform::standardizedPath(url))) {
            group.leave();
        } else {
            {
                std::lock_guard lock(stateLock);
                inFlightKeys.insert(item.key);
            }
            cache.generateCaches(url, {item.level}, Lane::prefetch, 0, weak_from_this(), item.key, group);
        }
        group.notify(queue, [weak = weak_from_this(), cycleGeneration, raw] {
            if (auto self = weak.lock()) self->itemAnswered(cycleGeneration, raw);
        });
    }
}

void ThumbnailScheduler::itemAnswered(std::int64_t itemGeneration, bool raw) {
    {
        std::lock_guard lock(stateLock);
        // An item of a folder left meanwhile counts toward no folder, yet its slot is free.
        if (generation == itemGeneration) {
            ++doneThisFolder;
            --inFlightThisFolder;
        }
        if (pumping) return;
        pumping = true;
    }
    pumpLater(pauseAfterBatch(raw));
}

double ThumbnailScheduler::pauseAfterBatch(bool raw) const {
    // A cool machine on mains power goes straight on: the gate already holds the work back
    // while the user scrolls, an editor is busy or the cache has foreground work.
    const double base = raw ? kRawPause : kOtherPause;
    if (isLowPowerModeEnabled()) return base * kLowPowerFactor;
    if (thermalState() == platform::ThermalState::fair) return base * kFairThermalFactor;
    return 0;
}

ThumbnailScheduler::GateDecision ThumbnailScheduler::gateDelay() const {
    const platform::ThermalState thermal = thermalState();
    if (thermal == platform::ThermalState::serious || thermal == platform::ThermalState::critical)
        return {kHotWait, false};

    const HoldWindows windows = holdWindows();
    const double now = holdClockNow();
    // While both windows are open only the interaction window counts.
    if (now < windows.interactionUntil) return {std::max(windows.interactionUntil - now, kMinimumWait), false};
    if (now < windows.editorBusyUntil) return {std::max(windows.editorBusyUntil - now, kMinimumWait), false};

    if (cacheHasOtherWork()) return {kMinimumWait, false};
    return {0, true};
}

bool ThumbnailScheduler::cacheHasOtherWork() const {
    std::size_t own = 0;
    {
        std::lock_guard lock(stateLock);
        own = inFlightKeys.size();
    }
    if (own == 0) return !cache.isWorkQueueIdle();
    return cache.workItemCount() > own;
}

}  // namespace vt
