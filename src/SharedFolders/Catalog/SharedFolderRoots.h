// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vt {

// Where the local copies live: "Shared" and "From My Devices" inside the "Plumbrook" folder
// (the parent of the library sync folder), and the two legacy names of those roots. The
// root texts are made once, so the containment tests below need no allocation.
class SharedFolderRoots {
public:
    static constexpr const char* sharedName = "Shared";
    static constexpr const char* devicesName = "From My Devices";
    static constexpr const char* legacySharedName = "SharedWithMe";
    static constexpr const char* legacyDevicesName = "FromMyDevices";
    static constexpr const char* catalogFileName = "index.json";
    static constexpr const char* badCatalogFileName = "index.json.bad";
    static constexpr const char* incomingName = ".incoming";
    static constexpr const char* noteFileName = ".vt-shared-folder.json";

    // `base` is the "Plumbrook" folder.
    explicit SharedFolderRoots(std::filesystem::path base);
    // Over the sync folder's parent of this process.
    static SharedFolderRoots standard();

    const std::filesystem::path& base() const { return base_; }
    const std::filesystem::path& shared() const { return shared_; }
    const std::filesystem::path& devices() const { return devices_; }
    // The kind root: "From My Devices" for device folders, "Shared" otherwise.
    const std::filesystem::path& localRoot(bool fromDevices) const { return fromDevices ? devices_ : shared_; }
    std::filesystem::path catalogFile() const { return shared_ / catalogFileName; }
    std::filesystem::path incomingDirectory() const { return shared_ / incomingName; }

    // The path lies in or at one of the four roots (legacy ones included, existing or not).
    // Pure path arithmetic, thread-safe, and free of allocation for standardized paths.
    bool isInsideSharedMirror(const std::filesystem::path& url) const;

    // The path equals the root or lies below it, both standardized.
    static bool fileURLIsWithin(const std::filesystem::path& url, const std::filesystem::path& root);
    // Strictly below the root (never the root itself), both standardized: the test that
    // every directory made, moved or removed from catalogue names passes first.
    static bool isStrictlyInside(const std::filesystem::path& url, const std::filesystem::path& root);
    // `path` (already standardized text) equals `root` or begins with root + "/".
    static bool textIsWithin(std::string_view path, std::string_view root);

private:
    std::filesystem::path base_;
    std::filesystem::path shared_;
    std::filesystem::path devices_;
    std::string rootTexts_[4];
};

}  // namespace vt
