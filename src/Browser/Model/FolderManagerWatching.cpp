// SPDX-License-Identifier: GPL-3.0-or-later
// Watching the open folder for changes, and the rescan when the application becomes active.
#include "Browser/Model/FolderManager.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/FileSystem/FileSystemSource.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Volumes/MountTable.h"

#include <algorithm>
#include <functional>
#include <string_view>

#include <dirent.h>
#include <mutex>
#include <unistd.h>

namespace vt {

namespace fs = std::filesystem;

struct FolderManager::WatchedDescriptor {
    explicit WatchedDescriptor(int descriptor) : fd(descriptor) {}
    WatchedDescriptor(const WatchedDescriptor&) = delete;
    WatchedDescriptor& operator=(const WatchedDescriptor&) = delete;
    ~WatchedDescriptor() { close(); }

    // Closes the descriptor the first time only. Descriptor numbers are reused, so a watch
    // must never close by number what a newer watch may have opened since.
    void close() {
        std::lock_guard guard(mutex);
        if (fd >= 0) ::close(fd);
        fd = -1;
    }

    std::mutex mutex;
    int fd;
};

namespace {

// Whether `path` is `root` or lies below it, component by component.
bool liesAtOrBelow(const fs::path& path, const fs::path& root) {
    const std::string p = platform::standardizedPath(path).string();
    const std::string r = platform::standardizedPath(root).string();
    if (r.empty() || p.size() < r.size() || p.compare(0, r.size(), r) != 0) return false;
    return p.size() == r.size() || r == "/" || p[r.size()] == '/';
}

// Every entry of the folder, hidden ones included; -1 when it cannot be listed.
std::int64_t entryCount(const fs::path& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return -1;
    std::int64_t count = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") ++count;
    }
    ::closedir(dir);
    return count;
}

// Checks the images for stale cached thumbnails, pausing after every batch so that the
// check stays in the background.
void checkStaleness(std::function<void(const fs::path&)> refreshIfStale, std::vector<fs::path> images,
                    std::size_t from) {
    const std::size_t end = std::min(images.size(), from + FolderManager::staleCheckBatch);
    for (std::size_t i = from; i < end; ++i) refreshIfStale(images[i]);
    if (end == images.size()) return;
    platform::DispatchQueue::global(platform::QoS::background)
        ->asyncAfter(platform::Duration(FolderManager::staleCheckPauseSeconds),
                     [refreshIfStale = std::move(refreshIfStale), images = std::move(images), end]() mutable {
                         checkStaleness(std::move(refreshIfStale), std::move(images), end);
                     });
}

}  // namespace

void FolderManager::startMonitoringDirectory(const URL& folder) {
    const int fd = platform::FileSystemSource::openForEvents(folder);
    if (fd < 0) return;
    auto descriptor = std::make_shared<WatchedDescriptor>(fd);
    auto created = platform::FileSystemSource::create(
        fd, platform::FileSystemSource::write | platform::FileSystemSource::deleted | platform::FileSystemSource::renamed,
        platform::DispatchQueue::global(platform::QoS::userInitiated));
    if (!created.ok()) return;  // `descriptor` closes the descriptor

    // Every event schedules its own refresh; the scan request coalesces them.
    std::weak_ptr<FolderManager> weak = weak_from_this();
    auto scheduleRefresh = [weak] {
        platform::onMainAfter(platform::Duration(watchRefreshDelaySeconds), [weak] {
            if (auto self = weak.lock()) self->refreshCurrentDirectory();
        });
    };
    auto source = std::move(created.value());
    source->setEventHandler([scheduleRefresh](platform::FileSystemSource::EventMask) { scheduleRefresh(); });
    source->setCancelHandler([descriptor] { descriptor->close(); });
    source->resume();

    // The unmount of the volume that holds the folder ends what the folder shows, like a
    // change of its entries.
    auto& center = platform::NotificationCenter::defaultCenter();
    unmountObservation_ = platform::ScopedObservation(
        center, center.addObserver(platform::MountTable::didUnmountNotification, platform::DispatchQueue::main(),
                                   [scheduleRefresh, folder](const platform::Notification& notification) {
                                       const auto found = notification.userInfo.find("path");
                                       if (found == notification.userInfo.end()) return;
                                       const std::string* mountPoint = found->second.asString();
                                       if (mountPoint && liesAtOrBelow(folder, *mountPoint)) scheduleRefresh();
                                   }));

    directoryMonitor_ = std::move(source);
    watchedDescriptor_ = std::move(descriptor);
    monitoredFileDescriptor_ = fd;
}

void FolderManager::stopMonitoringDirectory() {
    if (directoryMonitor_) {
        directoryMonitor_->cancel();
        directoryMonitor_.reset();
    }
    if (watchedDescriptor_) {
        watchedDescriptor_->close();
        watchedDescriptor_.reset();
    }
    monitoredFileDescriptor_ = -1;
    unmountObservation_.reset();
    if (folderPollingTimer_) {
        folderPollingTimer_->cancel();
        folderPollingTimer_.reset();
    }
}

void FolderManager::rescanOnActivation() {
    const std::optional<URL> current = currentDirectory_.get();
    if (!current) return;
    const std::optional<Date> modified = platform::modificationDate(*current);
    const std::int64_t count = entryCount(*current);
    if (modified && modified == lastActivationScanMTime_ && count == lastActivationScanCount_) return;
    lastActivationScanMTime_ = modified;
    lastActivationScanCount_ = count;

    // The images listed before the new scan.
    std::vector<URL> images;
    for (const auto& image : allImages_.get()) images.push_back(image.url());
    refreshCurrentDirectory();

    if (images.empty() || !services_.refreshIfStale) return;
    platform::DispatchQueue::global(platform::QoS::background)
        ->async([refreshIfStale = services_.refreshIfStale, images = std::move(images)]() mutable {
            checkStaleness(std::move(refreshIfStale), std::move(images), 0);
        });
}

}  // namespace vt
