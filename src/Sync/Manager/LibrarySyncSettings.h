// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace vt {

namespace platform {
class UserDefaults;
}

// The three user settings of library sync, read and written from any thread.
class LibrarySyncSettings {
public:
    static constexpr const char* enabledKey = "VTLibrarySyncEnabled";
    static constexpr const char* pausedKey = "VTLibrarySyncPaused";
    static constexpr const char* excludedFoldersKey = "VTLibrarySyncExcludedFolders";

    explicit LibrarySyncSettings(platform::UserDefaults& defaults) : defaults_(defaults) {}
    // Over the standard defaults.
    static LibrarySyncSettings standard();

    // Only a stored true turns sync on: the user confirmed the turn-on sheet.
    bool isEnabled() const;
    // Why sync is off, for the start-up line "☁️ Sync: off (<reason>)".
    std::string disabledReason() const;
    bool isPaused() const;
    void setPaused(bool paused);

    // Stored as JSON text of an array of paths; nothing or anything else reads as none.
    std::vector<std::string> excludedFolderPaths() const;
    // Standardized, without duplicates, sorted; nothing is stored when encoding fails.
    void setExcludedFolderPaths(const std::vector<std::string>& paths);
    void removeExcludedFolder(const std::string& path);
    // Inside a local copy of a shared or another device's folder, or at or below an entry.
    bool isExcluded(const std::filesystem::path& folderURL,
                    const std::function<bool(const std::filesystem::path&)>& isInsideSharedMirror = {}) const;

    platform::UserDefaults& defaults() const { return defaults_; }

private:
    platform::UserDefaults& defaults_;
};

}  // namespace vt
