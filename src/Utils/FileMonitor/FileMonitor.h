// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vt {

class DirectoryMonitor;

// Watches individual files through one monitor per folder and tells the named subscribers,
// on the main queue, each watched file that came into existence or changed (newer
// modification date, or the same date with another size or another file). Deletions are
// not reported. A monitor hears of a folder only when entries are created, removed or
// renamed in it; a file written in place is noticed at the folder's next such change.
class FileMonitor : public std::enable_shared_from_this<FileMonitor> {
public:
    using Handler = std::function<void(const std::filesystem::path&)>;

    // The process-wide instance, created on first use and never destroyed.
    static FileMonitor& shared();
    // An instance of its own (tests).
    static std::shared_ptr<FileMonitor> create();

    ~FileMonitor();
    FileMonitor(const FileMonitor&) = delete;
    FileMonitor& operator=(const FileMonitor&) = delete;

    // A name already subscribed keeps its place and gets the new handler.
    void subscribe(const std::string& name, Handler handler);
    // Who needs a file watched. The browser lets go of its watches when it leaves their
    // folder; a level request (a level the sync or its activity tab waits for) holds its watch
    // until it is answered, once per request; a watch made for another reason (a favourite's
    // preview, a turned photo, the sync tool) stays until it is unwatched.
    enum class Holder : std::uint8_t { browser = 1, other = 2, request = 4 };

    // True when a folder monitor was created for the file or its name was not yet watched;
    // false when it already was, or when the folder cannot be opened. A folder whose watch
    // ended (removed, moved away, its disk unmounted) gets a new monitor here once it is back,
    // which goes on watching every name the old one watched. `stillWanted`, when given, is
    // asked under the monitor's lock: a browser pass that the user has left behind watches
    // nothing, even when the release of its folder runs between its check and this call.
    bool watch(const std::filesystem::path& fileURL, Holder holder = Holder::other,
               const std::function<bool()>& stillWanted = {});
    // Stops watching the file, whoever held it.
    void unwatch(const std::filesystem::path& fileURL);
    // Lets go of one hold of `holder` on the file (of a request: one of its requests); the
    // file stays watched while anybody else holds it, and its folder's monitor goes with the
    // folder's last hold.
    void release(const std::filesystem::path& fileURL, Holder holder);
    // While the program itself rewrites a file: its changes are not reported until resume,
    // which takes the file as it then is. Who holds the watch stays; a file nobody held is
    // not watched by resume either.
    void suspend(const std::filesystem::path& fileURL);
    void resume(const std::filesystem::path& fileURL);
    // Lets go of the browser's watches in every folder at or below `left` that does not lie
    // at or below `shown`: the browser no longer shows them. Returns how many folder monitors
    // went (those that kept a watch of another holder stay).
    std::size_t releaseFolders(const std::filesystem::path& left, const std::filesystem::path& shown);
    void stopAll();
    // Calls every subscriber with the URL, in subscription order.
    void notifySubscribers(const std::filesystem::path& fileURL);

    std::size_t directoryMonitorCountForTesting();
    // Folder monitors whose watch has ended and that wait for their folder to come back.
    std::size_t endedMonitorCountForTesting();

private:
    struct Key {
        explicit Key() = default;
    };

public:
    explicit FileMonitor(Key) {}

private:
    struct WatchedFolder {
        std::shared_ptr<DirectoryMonitor> monitor;
        std::map<std::string, std::uint8_t> holders;  // name -> Holder bits
        std::map<std::string, std::size_t> requests;  // name -> requests holding it
    };
    // watch() for one holder; `counted`: a request's hold, counted once more.
    bool watchFor(const std::filesystem::path& fileURL, Holder holder, const std::function<bool()>& stillWanted,
                  bool counted);
    // Names leave a monitor here; the monitor goes with its last holder. Callers hold monitorsLock.
    static void dropName(WatchedFolder& folder, const std::string& name);

    std::map<std::string, WatchedFolder> directoryMonitors;
    std::mutex monitorsLock;
    std::vector<std::pair<std::string, Handler>> subscribers;
    std::mutex subscribersLock;
};

}  // namespace vt
