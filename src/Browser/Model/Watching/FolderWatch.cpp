// SPDX-License-Identifier: GPL-3.0-or-later
// The watch on the open folder and the activation rescan check.
#include "Browser/Model/Watching/FolderWatch.h"
#include "Browser/Model/Watching/ActivationRescan.h"

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/FileSystem/FileSystemSource.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Volumes/MountTable.h"

#include <algorithm>
#include <string>
#include <string_view>

#include <dirent.h>
#include <unistd.h>

namespace vt {

namespace fs = std::filesystem;

// Turns file system events and volume unmounts into one callback, and offers two catch-up checks.
// One compares a folder's modification date and entry count with the pair recorded last; the other
// hands images in batches to a callback on a background queue. A started watch is an event source
// plus a notification observation, whose closures hold their own copies of the callback and folder
// rather than the object. The batch check keeps no state in the object either: the remaining work
// travels inside each queued closure.
FolderWatch::FolderWatch() = default;

FolderWatch::~FolderWatch() { stop(); }

void FolderWatch::start(const fs::path& folder, std::function<void()> onChange) {
    using Source = platform::FileSystemSource;
    auto created = Source::watch(folder, Source::write | Source::deleted | Source::renamed | Source::unmounted,
                                 platform::DispatchQueue::global(platform::QoS::userInitiated));
    if (!created.ok()) return;

    auto source = std::move(created.value());
    // The handler is in place before the source resumes, so no event can arrive without one.
    source->setEventHandler([onChange](platform::FileSystemSource::EventMask) { onChange(); });
    source->resume();

    // The unmount of the volume that holds the folder ends what the folder shows, like a
    // change of its entries.
    auto& center = platform::NotificationCenter::defaultCenter();
    unmountObservation_ = platform::ScopedObservation(
        center, center.addObserver(platform::MountTable::didUnmountNotification, platform::DispatchQueue::main(),
                                   [onChange, folder](const platform::Notification& notification) {
                                       const auto found = notification.userInfo.find("path");
                                       // A notification without a path, or with one that is not a
                                       // string, cannot be matched to the folder and is ignored.
                                       if (found == notification.userInfo.end()) return;
                                       const std::string* mountPoint = found->second.asString();
                                       // For /mnt/card/trip, the unmount of /mnt/card counts and
                                       // that of /mnt/other does not.
                                       if (mountPoint && platform::liesAtOrBelow(folder, *mountPoint)) onChange();
                                   }));

    source_ = std::move(source);
}

int FolderWatch::fileDescriptor() const { return source_ ? source_->watchDescriptor() : -1; }

// Each part is tested before use, so a repeated call, or the destructor after an explicit stop,
// does nothing more.
void FolderWatch::stop() {
    if (source_) {
        source_->cancel();
        source_.reset();
    }
    unmountObservation_.reset();
    if (pollingTimer_) {
        pollingTimer_->cancel();
        pollingTimer_.reset();
    }
}

namespace fs = std::filesystem;

namespace {

// Every entry of the folder, hidden ones included; -1 when it cannot be listed.
std::int64_t entryCount(const fs::path& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return -1;
    std::int64_t count = 0;
    while (const dirent* entry = ::readdir(dir)) {
        // These two names are the folder itself and its parent, so an empty folder counts 0,
        // distinct from the -1 of a failed listing.
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") ++count;
    }
    ::closedir(dir);
    return count;
}

// Needs a batch of at least 1, since 0 would requeue itself without advancing. With 25 images and
// a batch of 10, the runs cover indexes 0-9, 10-19 and 20-24, and the last one queues nothing.
void checkFrom(std::function<void(const fs::path&)> refreshIfStale, std::vector<fs::path> images, std::size_t from,
               std::size_t batch, double pause) {
    const std::size_t end = std::min(images.size(), from + batch);
    for (std::size_t i = from; i < end; ++i) refreshIfStale(images[i]);
    if (end == images.size()) return;
    platform::DispatchQueue::global(platform::QoS::background)
        ->asyncAfter(platform::Duration(pause),
                     [refreshIfStale = std::move(refreshIfStale), images = std::move(images), end, batch, pause]() mutable {
                         checkFrom(std::move(refreshIfStale), std::move(images), end, batch, pause);
                     });
}

}  // namespace

bool ActivationRescan::folderChanged(const fs::path& folder) {
    const auto modified = platform::modificationDate(folder);
    const std::int64_t count = entryCount(folder);
    // Without a readable modification date the folder counts as changed. The entry count catches
    // additions or removals that leave the date equal.
    if (modified && modified == lastModified_ && count == lastEntryCount_) return false;
    lastModified_ = modified;
    lastEntryCount_ = count;
    return true;
}

void ActivationRescan::checkStaleness(std::function<void(const fs::path&)> refreshIfStale, std::vector<fs::path> images,
                                      std::size_t batch, double pause) {
    platform::DispatchQueue::global(platform::QoS::background)
        ->async([refreshIfStale = std::move(refreshIfStale), images = std::move(images), batch, pause]() mutable {
            checkFrom(std::move(refreshIfStale), std::move(images), 0, batch, pause);
        });
}

}  // namespace vt
