// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

namespace vt {

// What the browser undo tells other areas about a photo whose sidecar it put back. An entry
// left empty belongs to a part of the program that this build does not have yet, and is
// skipped. Fixed when the undo is created; entries must be callable from the thread named.
struct BrowserUndoServices {
    using URL = std::filesystem::path;

    // Library sync's reset tombstones (XMPSyncApplier): a photo whose sidecar an undo removed
    // must not get it back from the cloud, one whose sidecar came back may. Undo queue.
    std::function<void(const URL& image)> recordResetTombstone;
    std::function<void(const URL& image)> clearResetTombstone;
    // Shared folders (SharedFolderParticipantService): whether the photo lies in a local copy
    // of a shared folder, and the push of its edited sidecar to the owner. Main thread.
    std::function<bool(const URL& image)> isInsideSharedMirror;
    std::function<void(const URL& image)> noteSidecarChanged;
    // Library sync needs no entry: it observes the "XMPMetadataReset" that every announced
    // photo is posted with and routes it as a change seen on disk (a shared copy's photo to
    // the exchange, any other to its notes while sync is on).
    // The folder model: the open folder, and a rescan of it. Main thread.
    std::function<std::optional<URL>()> currentDirectory;
    std::function<void()> refreshCurrentDirectory;

    // The entries this build can fill: the folder model's, library sync's tombstones and the
    // shared-folder participant service's.
    static BrowserUndoServices standard();
};

}  // namespace vt
