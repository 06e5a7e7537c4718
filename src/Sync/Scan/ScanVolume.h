// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vt {

// The volume a folder lies on, as a folder row names it: a removable volume by its mount
// point's name, the start-up disk ("/") by its file-system label when it has one.
struct ScanVolume {
    std::optional<std::string> name;
    std::optional<std::filesystem::path> root;

    static ScanVolume of(const std::filesystem::path& path);
    // The label of the file system mounted at "/", from /dev/disk/by-label; nothing when it
    // has none or it cannot be told.
    static std::optional<std::string> startupDiskLabel();
};

}  // namespace vt
