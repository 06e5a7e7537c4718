// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Notifications/NotificationCenter.h"

#include <filesystem>
#include <functional>
#include <memory>

namespace vt {

namespace platform {
class DispatchTimer;
class FileSystemSource;
}  // namespace platform

// The watch on the open folder: every change of its entries, and the unmount of the volume
// that holds it, calls `onChange`. Main thread.
class FolderWatch {
public:
    FolderWatch();
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Watches `folder` in place of any earlier folder. `onChange` runs on a background queue
    // for a change of the entries and on the main queue for the unmount. A folder that cannot
    // be opened is simply not watched.
    void start(const std::filesystem::path& folder, std::function<void()> onChange);
    // Ends the watch: it is given back and the unmount is no longer observed.
    void stop();
    bool isActive() const { return source_ != nullptr; }
    // The number of the watch (no descriptor of the folder is held), -1 when none.
    int fileDescriptor() const;

private:
    std::shared_ptr<platform::FileSystemSource> source_;
    std::unique_ptr<platform::DispatchTimer> pollingTimer_;  // the folder is never polled
    platform::ScopedObservation unmountObservation_;
};

}  // namespace vt
