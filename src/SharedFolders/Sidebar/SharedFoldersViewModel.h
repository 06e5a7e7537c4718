// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Notifications/NotificationCenter.h"
#include "Platform/Observable/Published.h"
#include "SharedFolders/Catalog/SharedFolderEntry.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vt {

// The sidebar's view of the participant catalogue: the folders other people share with the
// user and the folders uploaded from the user's devices, reloaded on every
// "VTSharedFoldersChanged", and the request to stop participating with its last failure.
// Main thread only.
class SharedFoldersViewModel : public std::enable_shared_from_this<SharedFoldersViewModel> {
public:
    // Told nothing when the participation ended, else the error's description.
    using LeaveDone = std::function<void(std::optional<std::string> error)>;
    using Leave = std::function<void(const UUID& folderID, LeaveDone done)>;

    struct Source {
        // The catalogue's folders of one kind, in sidebar order (snapshot, any thread).
        std::function<std::vector<SharedFolderEntry>(bool fromDevices)> folders;
        // Ends the participation in a shared folder; `done` on the main queue.
        Leave leave;
        // Null: the default centre.
        platform::NotificationCenter* notifications = nullptr;
        // Null: the main queue.
        platform::QueuePtr main;

        // The process-wide participant service and its leave (or the installed one).
        static Source standard();
    };

    // Replaces the participant service's leave (tests); null: the service's own again.
    static void installLeave(Leave leave);

    static SharedFoldersViewModel& shared();
    static std::shared_ptr<SharedFoldersViewModel> make(Source source);
    ~SharedFoldersViewModel();
    SharedFoldersViewModel(const SharedFoldersViewModel&) = delete;
    SharedFoldersViewModel& operator=(const SharedFoldersViewModel&) = delete;

    platform::Published<std::vector<SharedFolderEntry>> folders;
    platform::Published<std::vector<SharedFolderEntry>> deviceFolders;
    // The last failed leave's description; cleared by the next leave that succeeds.
    platform::Published<std::optional<std::string>> lastError;

    // The lists stay as they are: they follow the service's notification once the copy is gone.
    void leave(const SharedFolderEntry& entry);
    void reload();

private:
    explicit SharedFoldersViewModel(Source source);
    void observe();

    Source source_;
    platform::ScopedObservation observer_;
};

}  // namespace vt
