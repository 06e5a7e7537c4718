// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "GalleryServer/PublisherChanges.h"

#include <filesystem>
#include <mutex>

namespace vt::gallery {

// The embedded store's signal files, one per user under the store folder's signals/, which a
// commit rewrites for its writer. One inotify watch on that folder hears every user; it is
// read by stamp() itself, without a thread: the kernel queues an event within the writer's
// write, so a signal given before a request arrives is always taken in by that request.
class SignalFolderChanges final : public PublisherChanges {
public:
    explicit SignalFolderChanges(std::filesystem::path storeFolder);
    ~SignalFolderChanges() override;
    SignalFolderChanges(const SignalFolderChanges&) = delete;
    SignalFolderChanges& operator=(const SignalFolderChanges&) = delete;

    std::optional<std::uint64_t> stamp(const std::string& publisher) override;

private:
    // Whether the folder is watched (a watch is tried again while it is not).
    bool watching();
    void takeInEvents();

    std::filesystem::path storeFolder_;
    std::filesystem::path folder_;
    std::mutex mutex_;
    int inotify_ = -1;
    int watch_ = -1;
    ChangeBook book_;
};

}  // namespace vt::gallery
