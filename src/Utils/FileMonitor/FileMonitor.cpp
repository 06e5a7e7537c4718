// SPDX-License-Identifier: GPL-3.0-or-later
#include "Utils/FileMonitor/FileMonitor.h"

#include "Platform/Dispatch/NoDestructor.h"
#include "Platform/Files/FileUtil.h"
#include "Utils/FileMonitor/DirectoryMonitor.h"
#include "Utils/Logging/Log.h"
#include "Utils/Security/VTSecurityScope.h"

#include <set>

namespace vt {

namespace fs = std::filesystem;

namespace {

// The folder (kept as written, not standardized) and the last path component.
std::pair<fs::path, std::string> splitFileURL(const fs::path& fileURL) {
    std::string text = fileURL.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    const fs::path path(text);
    return {path.parent_path(), path.filename().string()};
}

}  // namespace

FileMonitor& FileMonitor::shared() {
    // Never destroyed: folder monitors may still report while the process exits.
    static platform::detail::NoDestructor<std::shared_ptr<FileMonitor>> instance(create());
    return *instance.get();
}

std::shared_ptr<FileMonitor> FileMonitor::create() { return std::make_shared<FileMonitor>(Key{}); }

FileMonitor::~FileMonitor() { stopAll(); }

void FileMonitor::subscribe(const std::string& name, Handler handler) {
    std::lock_guard guard(subscribersLock);
    for (auto& subscriber : subscribers) {
        if (subscriber.first == name) {
            subscriber.second = std::move(handler);
            return;
        }
    }
    subscribers.emplace_back(name, std::move(handler));
}

bool FileMonitor::watch(const fs::path& fileURL) {
    const auto split = splitFileURL(fileURL);
    const auto& folder = split.first;
    const auto& name = split.second;
    std::lock_guard guard(monitorsLock);

    std::set<std::string> carried;
    const auto found = directoryMonitors.find(folder.string());
    if (found != directoryMonitors.end()) {
        DirectoryMonitor& monitor = *found->second;
        const auto stamp = monitor.modificationDate(name);
        bool inserted = false;
        bool gone = false;
        // The events delivered before this step have run here: an ended watch shows.
        monitor.queue->sync([&] {
            gone = monitor.isGone;
            if (gone) {
                carried = monitor.watchedFiles;
                return;
            }
            inserted = monitor.watchedFiles.insert(name).second;
            if (stamp) monitor.lastModDates[name] = *stamp;
        });
        if (!gone) return inserted;
    }

    // With its disk away, a volume's mount point is an empty folder of the start-up disk: a
    // watch there would never hear of the disk coming back over it.
    if (const auto volume = volumeRootPath(folder); volume && !isVolumeRoot(*volume)) return false;
    std::weak_ptr<FileMonitor> weak = weak_from_this();
    auto monitor = DirectoryMonitor::init(folder, name, [weak](const fs::path& url) {
        if (auto strong = weak.lock()) strong->notifySubscribers(url);
    });
    // A folder not back yet keeps its ended monitor, and with it the names to watch again.
    if (!monitor) return false;
    if (found != directoryMonitors.end()) {
        // The folder came back: the new monitor watches every name the ended one did, from
        // what they are now.
        VT_BLOG("📁 FileMonitor: watching " + platform::lastPathComponent(folder) + " again");
        carried.erase(name);
        std::map<std::string, FileModificationStamp> stamps;
        for (const auto& other : carried)
            if (auto stamp = monitor->modificationDate(other)) stamps.emplace(other, *stamp);
        monitor->queue->sync([&] {
            monitor->watchedFiles.insert(carried.begin(), carried.end());
            monitor->lastModDates.insert(stamps.begin(), stamps.end());
        });
        found->second->cancel();
        found->second = std::move(monitor);
        return true;
    }
    directoryMonitors.emplace(folder.string(), std::move(monitor));
    return true;
}

void FileMonitor::unwatch(const fs::path& fileURL) {
    const auto split = splitFileURL(fileURL);
    const auto& folder = split.first;
    const auto& name = split.second;
    std::lock_guard guard(monitorsLock);
    auto found = directoryMonitors.find(folder.string());
    if (found == directoryMonitors.end()) return;

    DirectoryMonitor& monitor = *found->second;
    std::size_t remaining = 0;
    monitor.queue->sync([&] {
        monitor.watchedFiles.erase(name);
        monitor.lastModDates.erase(name);
        remaining = monitor.watchedFiles.size();
    });
    if (remaining == 0) {
        monitor.cancel();
        directoryMonitors.erase(found);
    }
}

std::size_t FileMonitor::releaseFolders(const fs::path& left, const fs::path& shown) {
    std::vector<std::shared_ptr<DirectoryMonitor>> released;
    {
        std::lock_guard guard(monitorsLock);
        for (auto it = directoryMonitors.begin(); it != directoryMonitors.end();) {
            const fs::path folder(it->first);
            if (platform::liesAtOrBelow(folder, left) && !platform::liesAtOrBelow(folder, shown)) {
                released.push_back(std::move(it->second));
                it = directoryMonitors.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& monitor : released) monitor->cancel();
    if (!released.empty())
        VT_BLOG("📁 FileMonitor: released " + std::to_string(released.size()) + " folder monitors of " +
                platform::lastPathComponent(left));
    return released.size();
}

void FileMonitor::stopAll() {
    std::map<std::string, std::shared_ptr<DirectoryMonitor>> taken;
    {
        std::lock_guard guard(monitorsLock);
        taken.swap(directoryMonitors);
    }
    for (auto& [folder, monitor] : taken) monitor->cancel();
}

void FileMonitor::notifySubscribers(const fs::path& fileURL) {
    std::vector<Handler> handlers;
    {
        std::lock_guard guard(subscribersLock);
        handlers.reserve(subscribers.size());
        for (const auto& subscriber : subscribers) handlers.push_back(subscriber.second);
    }
    for (const auto& handler : handlers)
        if (handler) handler(fileURL);
}

std::size_t FileMonitor::directoryMonitorCountForTesting() {
    std::lock_guard guard(monitorsLock);
    return directoryMonitors.size();
}

std::size_t FileMonitor::endedMonitorCountForTesting() {
    std::lock_guard guard(monitorsLock);
    std::size_t ended = 0;
    for (auto& [folder, monitor] : directoryMonitors)
        monitor->queue->sync([&, m = monitor.get()] { ended += m->isGone ? 1 : 0; });
    return ended;
}

}  // namespace vt
