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
    // Trailing slashes are cut off because filename() is empty for a path that ends in one:
    // "/a/b/" gives the folder "/a" and the name "b". A lone "/" is kept.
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

// The object has to be owned by a shared_ptr, since watchFor() takes a weak_ptr to it with
// weak_from_this().
std::shared_ptr<FileMonitor> FileMonitor::create() { return std::make_shared<FileMonitor>(Key{}); }

FileMonitor::~FileMonitor() { stopAll(); }

// Names are unique: subscribing again under a name replaces its handler and keeps its place in the
// calling order. An empty handler silences the name, as notifySubscribers() skips it.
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

// Request holds are counted, so two watches need two releases. The other holders have just a bit:
// watching twice is undone by one release.
bool FileMonitor::watch(const fs::path& fileURL, Holder holder, const std::function<bool()>& stillWanted) {
    return watchFor(fileURL, holder, stillWanted, holder == Holder::request);
}

// Adds a hold on the file in one of three ways: through the folder's live monitor, through a new
// one replacing an ended one, or through the folder's first. True means that the name joined a
// live monitor or that a monitor was made. False may also mean that the file was watched already;
// its hold is recorded all the same.
bool FileMonitor::watchFor(const fs::path& fileURL, Holder holder, const std::function<bool()>& stillWanted,
                           bool counted) {
    const auto split = splitFileURL(fileURL);
    const auto& folder = split.first;
    const auto& name = split.second;
    const auto bit = static_cast<std::uint8_t>(holder);
    // Held to the end, also while sync() waits for a monitor's queue. Work on such a queue must
    // therefore never wait for this lock, or both sides would stand still; directory events keep
    // to this by reporting through the main queue.
    std::lock_guard guard(monitorsLock);
    // Asked under the lock, so no release can slip in between the answer and the watch.
    if (stillWanted && !stillWanted()) return false;

    std::set<std::string> carried;
    // The key is the folder as written, so "/a/b" and "/a/./b" get separate monitors.
    const auto found = directoryMonitors.find(folder.string());
    if (found != directoryMonitors.end()) {
        DirectoryMonitor& monitor = *found->second.monitor;
        const auto stamp = monitor.modificationDate(name);
        bool inserted = false;
        bool gone = false;
        // The events delivered before this step have run here: an ended watch shows.
        monitor.queue->sync([&] {
            gone = monitor.isGone;
            if (gone) {
                // The names belong to the monitor's queue, so they are copied while on it, for the
                // replacement made below.
                carried = monitor.watchedFiles;
                return;
            }
            inserted = monitor.watchedFiles.insert(name).second;
            // Later changes are measured from the file as it is now. A file that is absent and has
            // no stamp yet is reported as new once it appears.
            if (stamp) monitor.lastModDates[name] = *stamp;
        });
        if (!gone) {
            found->second.holders[name] |= bit;
            if (counted) ++found->second.requests[name];
            return inserted;
        }
    }

    // With its disk away, a volume's mount point is an empty folder of the start-up disk: a
    // watch there would never hear of the disk coming back over it.
    if (const auto volume = volumeRootPath(folder); volume && !isVolumeRoot(*volume)) return false;
    // This object owns the monitor, so a strong pointer in the callback would close a cycle and
    // neither would be freed.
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
        // init() has already watched and stamped this name; only the others remain to be added.
        carried.erase(name);
        std::map<std::string, FileModificationStamp> stamps;
        for (const auto& other : carried)
            if (auto stamp = monitor->modificationDate(other)) stamps.emplace(other, *stamp);
        // The new monitor is already running, so its names may change only on its queue. insert()
        // leaves alone a stamp that an event has recorded in the meantime.
        monitor->queue->sync([&] {
            monitor->watchedFiles.insert(carried.begin(), carried.end());
            monitor->lastModDates.insert(stamps.begin(), stamps.end());
        });
        found->second.monitor->cancel();
        // Only the monitor is exchanged: the holders and request counts of all the folder's names
        // carry over.
        found->second.monitor = std::move(monitor);
        found->second.holders[name] |= bit;
        if (counted) ++found->second.requests[name];
        return true;
    }
    WatchedFolder watched{std::move(monitor), {{name, bit}}, {}};
    if (counted) watched.requests[name] = 1;
    directoryMonitors.emplace(folder.string(), std::move(watched));
    return true;
}

// Expects the caller to hold monitorsLock and to drop the folder once holders is empty. After the
// sync no directory scan sees the name, though a report already sent to the main queue can still
// arrive.
void FileMonitor::dropName(WatchedFolder& folder, const std::string& name) {
    folder.holders.erase(name);
    folder.requests.erase(name);
    DirectoryMonitor& monitor = *folder.monitor;
    monitor.queue->sync([&] {
        monitor.watchedFiles.erase(name);
        monitor.lastModDates.erase(name);
    });
}

// Ends the watch whoever holds the file and however many requests are open; release() gives up a
// single hold.
void FileMonitor::unwatch(const fs::path& fileURL) {
    const auto split = splitFileURL(fileURL);
    std::lock_guard guard(monitorsLock);
    auto found = directoryMonitors.find(split.first.string());
    if (found == directoryMonitors.end()) return;
    dropName(found->second, split.second);
    if (found->second.holders.empty()) {
        found->second.monitor->cancel();
        directoryMonitors.erase(found);
    }
}

// Takes back one hold, and the watch ends with the last. With two requests and a browser hold, the
// first request release lowers the count to 1, the second clears the request bit, and the
// browser's release then drops the name.
void FileMonitor::release(const fs::path& fileURL, Holder holder) {
    const auto split = splitFileURL(fileURL);
    const auto bit = static_cast<std::uint8_t>(holder);
    std::shared_ptr<DirectoryMonitor> released;
    {
        std::lock_guard guard(monitorsLock);
        auto found = directoryMonitors.find(split.first.string());
        if (found == directoryMonitors.end()) return;
        WatchedFolder& watched = found->second;
        const auto name = watched.holders.find(split.second);
        // Releasing a hold that was never taken does nothing, so it cannot end another holder's
        // watch.
        if (name == watched.holders.end() || !(name->second & bit)) return;
        if (holder == Holder::request) {
            auto count = watched.requests.find(split.second);
            if (count != watched.requests.end() && --count->second > 0) return;
            watched.requests.erase(split.second);
        }
        name->second &= static_cast<std::uint8_t>(~bit);
        if (name->second != 0) return;
        dropName(watched, split.second);
        if (!watched.holders.empty()) return;
        // Moved out of the map so that the monitor is cancelled, and perhaps destroyed, after the
        // lock is given back.
        released = std::move(watched.monitor);
        directoryMonitors.erase(found);
    }
    released->cancel();
}

// Takes the name from the monitor but leaves its holders and request count, from which resume()
// restores the watch. The folder's monitor stays even if no other name is left in it.
void FileMonitor::suspend(const fs::path& fileURL) {
    const auto split = splitFileURL(fileURL);
    std::lock_guard guard(monitorsLock);
    auto found = directoryMonitors.find(split.first.string());
    if (found == directoryMonitors.end()) return;
    DirectoryMonitor& monitor = *found->second.monitor;
    monitor.queue->sync([&] {
        monitor.watchedFiles.erase(split.second);
        monitor.lastModDates.erase(split.second);
    });
}

// Watches the file again for the holders it still has. Its stamp is read anew, so changes made
// during the suspension are not reported.
void FileMonitor::resume(const fs::path& fileURL) {
    const auto split = splitFileURL(fileURL);
    // Stays 0 when the file was released in the meantime, and then nothing is watched. The lock
    // covers only this lookup, because watchFor() takes it itself.
    std::uint8_t held = 0;
    {
        std::lock_guard guard(monitorsLock);
        if (auto found = directoryMonitors.find(split.first.string()); found != directoryMonitors.end())
            if (auto name = found->second.holders.find(split.second); name != found->second.holders.end())
                held = name->second;
    }
    // The holds stand as they were (a request's count among them); only the name comes back.
    for (const Holder holder : {Holder::browser, Holder::other, Holder::request})
        if (held & static_cast<std::uint8_t>(holder)) watchFor(fileURL, holder, {}, false);
}

// Ends the browser's holds in folders at or below left, except those at or below shown. With left
// "/a" and shown "/a/b", "/a" and "/a/c" are let go and "/a/b" stays. The result counts the folder
// monitors ended, not the files.
std::size_t FileMonitor::releaseFolders(const fs::path& left, const fs::path& shown) {
    const auto browser = static_cast<std::uint8_t>(Holder::browser);
    std::vector<std::shared_ptr<DirectoryMonitor>> released;
    {
        std::lock_guard guard(monitorsLock);
        for (auto it = directoryMonitors.begin(); it != directoryMonitors.end();) {
            const fs::path folder(it->first);
            if (!platform::liesAtOrBelow(folder, left) || platform::liesAtOrBelow(folder, shown)) {
                ++it;
                continue;
            }
            WatchedFolder& watched = it->second;
            // Collected first, because dropName() erases from holders, the map being walked here.
            std::vector<std::string> browserOnly;
            for (auto& [name, bits] : watched.holders) {
                bits &= static_cast<std::uint8_t>(~browser);
                if (bits == 0) browserOnly.push_back(name);
            }
            for (const auto& name : browserOnly) dropName(watched, name);
            if (watched.holders.empty()) {
                released.push_back(std::move(watched.monitor));
                // erase() returns the next entry, so the loop moves on by itself only in the other
                // branches.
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

// The swap empties the map in one step under the lock, and the cancelling follows outside it.
// Holds and request counts go too, while subscribers stay, so a later watch() starts afresh.
void FileMonitor::stopAll() {
    std::map<std::string, WatchedFolder> taken;
    {
        std::lock_guard guard(monitorsLock);
        taken.swap(directoryMonitors);
    }
    for (auto& [folder, watched] : taken) watched.monitor->cancel();
}

// Runs on the main queue, where DirectoryMonitor delivers its reports. Handlers are copied under
// the lock and called without it, so one may call subscribe(); a handler replaced meanwhile can
// still get this one call.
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
    // isGone belongs to the monitor's queue, so it is read there, one monitor after the other.
    for (auto& [folder, watched] : directoryMonitors)
        watched.monitor->queue->sync([&, m = watched.monitor.get()] { ended += m->isGone ? 1 : 0; });
    return ended;
}

}  // namespace vt
