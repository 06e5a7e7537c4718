// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace vt {

// Whether an application activation rescans the open folder: only when its modification
// date or its entry count changed since the last activation that did. Main thread.
class ActivationRescan {
public:
    // True, and remembered, when `folder` is not as the last rescan found it.
    bool folderChanged(const std::filesystem::path& folder);

    // Checks the images for stale cached thumbnails on a background queue, pausing `pause`
    // seconds after every `batch` images so that the check stays in the background.
    static void checkStaleness(std::function<void(const std::filesystem::path&)> refreshIfStale,
                               std::vector<std::filesystem::path> images, std::size_t batch, double pause);

private:
    std::optional<std::chrono::system_clock::time_point> lastModified_;
    std::int64_t lastEntryCount_ = -1;
};

}  // namespace vt
