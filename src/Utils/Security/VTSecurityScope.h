// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Value.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace vt {

// Remembered folder access: bookmark records in the standard user defaults under a key the
// caller chooses, reference-counted access per location, the "Grant Access" request and
// the sandbox test.
class VTSecurityScope {
public:
    struct BookmarkRecord {
        std::optional<std::string> path;
        std::optional<Bytes> bookmark;
    };

    // What the open panel of requestAccess shows.
    struct OpenPanelRequest {
        std::filesystem::path directory;  // where it starts
        std::string message;
        std::string prompt;  // the confirm button
        bool canChooseFiles = false;
        bool canChooseDirectories = true;
        bool allowsMultipleSelection = false;
        bool canCreateDirectories = false;
    };
    // Runs the panel modally on the main thread; the chosen folder, or nothing when the
    // user cancelled. The UI installs it at start-up.
    using OpenPanelPresenter = std::function<std::optional<std::filesystem::path>(const OpenPanelRequest&)>;

    static VTSecurityScope& shared();
    VTSecurityScope() = default;
    VTSecurityScope(const VTSecurityScope&) = delete;
    VTSecurityScope& operator=(const VTSecurityScope&) = delete;

    static void saveBookmark(const std::filesystem::path& url, const std::string& key);
    static BookmarkRecord loadBookmarkRecord(const std::string& key);
    // Starts access on success; a record without usable bookmark gives its path, without access.
    static std::optional<std::filesystem::path> resolveBookmark(const std::string& key);
    // Main thread only. Gives the folder the user chose (maybe one containing `url`).
    static std::optional<std::filesystem::path> requestAccess(const std::filesystem::path& url,
                                                              const std::optional<std::string>& key);
    static bool canAccess(const std::filesystem::path& url);

    // Computed once per process.
    static bool isSandboxed();
    // The test itself, read from the environment now.
    static bool computeIsSandboxed();
    // Standardized paths asked for in this run. Main thread only.
    static std::set<std::string>& promptedPaths();

    static void setOpenPanelPresenter(OpenPanelPresenter presenter);
    static bool hasOpenPanelPresenter();

    // Always true. Every call is to be matched by one endAccess on a URL with the same key.
    bool beginAccess(const std::filesystem::path& url);
    void endAccess(const std::filesystem::path& url);

private:
    struct Entry {
        std::int64_t count = 0;
        bool granted = false;
        std::filesystem::path url;
    };

    std::map<std::string, Entry> entries;
    std::mutex lock;
};

// The root of the volume a path lies on ("/media/<user>/<name>", "/run/media/<user>/<name>",
// "/mnt/<name>", "/Volumes/<name>"), mounted or not; nothing on the start-up disk.
std::optional<std::string> volumeRootPath(const std::filesystem::path& url);
// True when the path, exactly as written, is the mount point of the file system it is on.
bool isVolumeRoot(const std::string& path);

}  // namespace vt
