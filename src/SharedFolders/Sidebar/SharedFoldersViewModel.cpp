// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedFolders/Sidebar/SharedFoldersViewModel.h"

#include "SharedFolders/Owner/FolderShareFailure.h"
#include "SharedFolders/Participant/SharedFolderParticipantService.h"

#include <mutex>

namespace vt {

namespace {

// Publishes the folders shared with the user and those from the user's devices, and passes on
// requests to leave a shared folder. make() builds the model, fills both lists and then subscribes
// to the participant service's change notification, which reloads them. A leave runs through the
// Source and comes back through a weak reference to set lastError; it does not touch the lists.
// The standard Source checks at each leave for an installed replacement, which is process-wide
// state guarded by a mutex.
struct InstalledLeave {
    std::mutex mutex;
    SharedFoldersViewModel::Leave leave;
};

// Allocated on first use and not deleted, so the mutex stays usable for calls that arrive while
// static objects are being destroyed at exit.
InstalledLeave& installedLeave() {
    static InstalledLeave* installed = new InstalledLeave;
    return *installed;
}

}  // namespace

void SharedFoldersViewModel::installLeave(Leave leave) {
    std::lock_guard lock(installedLeave().mutex);
    installedLeave().leave = std::move(leave);
}

SharedFoldersViewModel::Source SharedFoldersViewModel::Source::standard() {
    Source source;
    source.folders = [](bool fromDevices) { return SharedFolderParticipantService::shared().folders(fromDevices); };
    source.leave = [](const UUID& folderID, LeaveDone done) {
        Leave leave;
        {
            // The function is copied under the lock and called after it is released. Called under
            // the lock, a replacement that itself used installLeave() would deadlock.
            std::lock_guard lock(installedLeave().mutex);
            leave = installedLeave().leave;
        }
        if (leave) return leave(folderID, std::move(done));
        // Leaving deletes the share record in the cloud and then the copies: off the main thread.
        platform::DispatchQueue::global(platform::QoS::utility)->async([folderID, done = std::move(done)] {
            const auto result = SharedFolderParticipantService::shared().leave(folderID);
            std::optional<std::string> error;
            if (!result.ok()) error = describe(result.error());
            // `done` changes published state that belongs to the main thread, so the result hops
            // back there. An installed replacement bypasses this hop and has to call `done` on the
            // main queue itself.
            platform::DispatchQueue::main()->async([done, error] { done(error); });
        });
    };
    return source;
}

SharedFoldersViewModel& SharedFoldersViewModel::shared() {
    static std::shared_ptr<SharedFoldersViewModel> instance = make(Source::standard());
    return *instance;
}

// observe() needs weak_from_this(), which is empty until a shared_ptr owns the object, so it can't
// run in the constructor. The constructor is private, which also rules out std::make_shared here.
std::shared_ptr<SharedFoldersViewModel> SharedFoldersViewModel::make(Source source) {
    std::shared_ptr<SharedFoldersViewModel> model(new SharedFoldersViewModel(std::move(source)));
    model->reload();
    model->observe();
    return model;
}

SharedFoldersViewModel::SharedFoldersViewModel(Source source) : source_(std::move(source)) {
    if (!source_.notifications) source_.notifications = &platform::NotificationCenter::defaultCenter();
    if (!source_.main) source_.main = platform::DispatchQueue::main();
}

SharedFoldersViewModel::~SharedFoldersViewModel() = default;

void SharedFoldersViewModel::observe() {
    std::weak_ptr<SharedFoldersViewModel> weak = weak_from_this();
    const platform::QueuePtr main = source_.main;
    auto token = source_.notifications->addObserver(
        SharedFolderParticipantService::changedNotification, main, [weak](const platform::Notification&) {
            // A notification may still be delivered after the last owner has let go of the model;
            // the weak reference then turns it into a no-op.
            if (auto self = weak.lock()) self->reload();
        });
    observer_ = platform::ScopedObservation(*source_.notifications, token);
}

void SharedFoldersViewModel::reload() {
    if (!source_.folders) return;
    folders.set(source_.folders(false));
    deviceFolders.set(source_.folders(true));
}

void SharedFoldersViewModel::leave(const SharedFolderEntry& entry) {
    if (!source_.leave) return;
    std::weak_ptr<SharedFoldersViewModel> weak = weak_from_this();
    source_.leave(entry.folderID, [weak](std::optional<std::string> error) {
        if (auto self = weak.lock()) self->lastError.set(std::move(error));
    });
}

}  // namespace vt
