// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <string>

namespace vt {

// The background thumbnail scheduler. Its gate starts no new batch while the user scrolls
// or zooms the grid, right after a heavy develop render, or while an editor is busy with an
// image; components that otherwise never touch the scheduler open those two windows.
class ThumbnailScheduler {
public:
    // Window ends, in seconds of holdClockNow().
    struct HoldWindows {
        double interactionUntil = 0;
        double editorBusyUntil = 0;
    };

    static ThumbnailScheduler& shared();
    // The same instance, for holders that must not keep it alive (the cache's batches).
    static std::shared_ptr<ThumbnailScheduler> sharedPointer();
    ThumbnailScheduler() = default;
    ThumbnailScheduler(const ThumbnailScheduler&) = delete;
    ThumbnailScheduler& operator=(const ThumbnailScheduler&) = delete;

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

private:
    mutable std::mutex gateLock;
    double interactionUntil = 0;
    double editorBusyUntil = 0;

    std::mutex stateLock;
    std::set<std::string> inFlightKeys;
};

}  // namespace vt
