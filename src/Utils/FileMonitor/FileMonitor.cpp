// SPDX-License-Identifier: GPL-3.0-or-later
#include "Utils/FileMonitor/FileMonitor.h"

#include "Platform/Dispatch/NoDestructor.h"
#include "Utils/FileMonitor/DirectoryMonitor.h"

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

    if (auto found = directoryMonitors.find(folder.string()); found != directoryMonitors.end()) {
        DirectoryMonitor& monitor = *found->second;
        const auto stamp = monitor.modificationDate(name);
        bool inserted = false;
        monitor.queue->sync([&] {
            inserted = monitor.watchedFiles.insert(name).second;
            if (stamp) monitor.lastModDates[name] = *stamp;
        });
        return inserted;
    }

    std::weak_ptr<FileMonitor> weak = weak_from_this();
    auto monitor = DirectoryMonitor::init(folder, name, [weak](const fs::path& url) {
        if (auto strong = weak.lock()) strong->notifySubscribers(url);
    });
    if (!monitor) return false;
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

}  // namespace vt
