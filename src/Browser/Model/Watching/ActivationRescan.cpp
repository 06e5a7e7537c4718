// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Model/Watching/ActivationRescan.h"

#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Files/FileUtil.h"

#include <algorithm>
#include <string_view>

#include <dirent.h>

namespace vt {

namespace fs = std::filesystem;

namespace {

// Every entry of the folder, hidden ones included; -1 when it cannot be listed.
std::int64_t entryCount(const fs::path& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return -1;
    std::int64_t count = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        // The two dot entries are left out, so an empty folder counts 0, distinct from the -1 of
        // one that cannot be opened.
        if (name != "." && name != "..") ++count;
    }
    ::closedir(dir);
    return count;
}

void checkFrom(std::function<void(const fs::path&)> refreshIfStale, std::vector<fs::path> images, std::size_t from,
               std::size_t batch, double pause) {
    // With 25 images and a batch of 10 the rounds cover 0 to 9, 10 to 19 and 20 to 24, and then
    // the chain ends. `batch` must be at least 1, or `from` would never advance.
    const std::size_t end = std::min(images.size(), from + batch);
    for (std::size_t i = from; i < end; ++i) refreshIfStale(images[i]);
    if (end == images.size()) return;
    // The next round is scheduled instead of slept for, so no thread is held during the pause.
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
    // The count can reveal a change that left the date alone, and the date one that left the count
    // alone, such as a rename. An unreadable date counts as changed on every call, and so does the
    // first call, when nothing is remembered yet.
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
