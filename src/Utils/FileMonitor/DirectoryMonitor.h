// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/FileSystem/FileSystemSource.h"
#include "Platform/Foundation/Value.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace vt {

// What is known of a watched file. FAT and exFAT keep times to 2 s and quick rewrites can
// share a time stamp elsewhere too, so size and identity count besides the date.
struct FileModificationStamp {
    Date date;
    std::uintmax_t size = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

// One watched folder of FileMonitor. watchedFiles and lastModDates belong to `queue`.
class DirectoryMonitor : public std::enable_shared_from_this<DirectoryMonitor> {
public:
    using Callback = std::function<void(const std::filesystem::path&)>;

    // Nothing when the folder cannot be opened for events.
    static std::shared_ptr<DirectoryMonitor> init(std::filesystem::path directory, const std::string& initialFile,
                                                  Callback onFileModified);
    ~DirectoryMonitor();

    // The attributes of directory + name; nothing when they cannot be read.
    std::optional<FileModificationStamp> modificationDate(const std::string& name) const;
    // Runs on `queue` for every change of the folder's entries.
    void handleDirectoryChange();
    // Runs on `queue` once the watch no longer follows the folder (removed, moved away, its
    // disk unmounted): marks the monitor gone and gives the watch back.
    void watchEnded();
    // Stops the events and gives the folder's watch back.
    void cancel();

    const std::filesystem::path directory;
    std::set<std::string> watchedFiles;
    std::shared_ptr<platform::FileSystemSource> source;
    const Callback onFileModified;
    std::map<std::string, FileModificationStamp> lastModDates;
    const platform::QueuePtr queue;
    // Set on `queue` when the watch ended; FileMonitor then makes a new monitor for the folder.
    bool isGone = false;

    DirectoryMonitor(std::filesystem::path directory, std::string initialFile, Callback onFileModified);
};

}  // namespace vt
