// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/ThumbnailScheduler.h"

#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/NoDestructor.h"

#include <algorithm>
#include <chrono>

namespace vt {

// Tracks two hold windows and the set of batches in flight for one process-wide scheduler. Each
// note call turns a duration into an end time on a monotonic clock and can only push that window's
// end later, and holdWindows reads both ends under one lock so they belong together. gateLock
// guards the ends and stateLock the keys, so answering a batch never waits for a window update.
std::shared_ptr<ThumbnailScheduler> ThumbnailScheduler::sharedPointer() {
    static platform::detail::NoDestructor<std::shared_ptr<ThumbnailScheduler>> instance(
        std::make_shared<ThumbnailScheduler>());
    return instance.get();
}

ThumbnailScheduler& ThumbnailScheduler::shared() { return *sharedPointer(); }

void ThumbnailScheduler::removeInFlightKey(const std::string& itemKey) {
    std::lock_guard lock(stateLock);
    inFlightKeys.erase(itemKey);
}

double ThumbnailScheduler::holdClockNow() {
    return std::chrono::duration<double>(platform::Clock::current().uptime().time_since_epoch()).count();
}

void ThumbnailScheduler::noteInteraction(double seconds) {
    const double until = holdClockNow() + seconds;
    std::lock_guard lock(gateLock);
    // With the end at 105, a 2-second note at 100 computes 102 and leaves 105; a 10-second note
    // moves it to 110.
    interactionUntil = std::max(interactionUntil, until);
}

void ThumbnailScheduler::noteEditorBusy(double seconds) {
    const double until = holdClockNow() + seconds;
    std::lock_guard lock(gateLock);
    editorBusyUntil = std::max(editorBusyUntil, until);
}

ThumbnailScheduler::HoldWindows ThumbnailScheduler::holdWindows() const {
    std::lock_guard lock(gateLock);
    return {interactionUntil, editorBusyUntil};
}

}  // namespace vt
