// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/FolderIcons/WellKnownFolders.h"

#include "Platform/Files/FileUtil.h"
#include "Platform/Files/Paths.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <utility>

namespace vt {

namespace fs = std::filesystem;
using platform::Paths;

namespace {

// $XDG_DATA_DIRS: absolute entries only, the XDG base-directory default when unset or empty.
std::vector<fs::path> systemDataDirectories() {
    const char* value = std::getenv("XDG_DATA_DIRS");
    const std::string text = value && *value ? value : "/usr/local/share:/usr/share";
    std::vector<fs::path> directories;
    std::size_t start = 0;
    // The bound is inclusive and `end` is clamped to the text's length, so the last entry, which
    // has no ':' after it, is still read. For "/a:/b" (length 5) `start` goes 0, 3, 6 and the loop
    // ends after "/b".
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(':', start), text.size());
        const fs::path entry = text.substr(start, end - start);
        // Drops the empty entries that a doubled or trailing ':' produces as well, since an empty
        // path is not absolute.
        if (entry.is_absolute()) directories.push_back(entry);
        start = end + 1;
    }
    return directories;
}

}  // namespace

// The list is empty for a kind that has no folder in the domain. The user domain gives at most one
// path, the local one a path per system data directory. Whether a folder exists is not tested
// here.
std::vector<fs::path> standardDirectoryPaths(StandardDirectory directory, DirectoryDomain domain) {
    if (domain == DirectoryDomain::user) {
        switch (directory) {
        case StandardDirectory::desktop: return {Paths::userDirectory("XDG_DESKTOP_DIR", "Desktop")};
        case StandardDirectory::documents: return {Paths::userDirectory("XDG_DOCUMENTS_DIR", "Documents")};
        case StandardDirectory::downloads: return {Paths::userDirectory("XDG_DOWNLOAD_DIR", "Downloads")};
        case StandardDirectory::movies: return {Paths::userDirectory("XDG_VIDEOS_DIR", "Videos")};
        case StandardDirectory::music: return {Paths::userDirectory("XDG_MUSIC_DIR", "Music")};
        case StandardDirectory::pictures: return {Paths::userDirectory("XDG_PICTURES_DIR", "Pictures")};
        case StandardDirectory::sharedPublic: return {Paths::userDirectory("XDG_PUBLICSHARE_DIR", "Public")};
        case StandardDirectory::library: return {Paths::applicationSupport()};
        case StandardDirectory::applications: return {Paths::applicationSupport() / "applications"};
        case StandardDirectory::users: return {};
        }
        return {};
    }
    // The machine-wide counterparts: the system data folders and the folder of home folders.
    // The user's media folders have none.
    switch (directory) {
    case StandardDirectory::library: return systemDataDirectories();
    case StandardDirectory::applications: {
        std::vector<fs::path> paths;
        // Keeps the order of the data directories: the default value gives
        // "/usr/local/share/applications", then "/usr/share/applications".
        for (const fs::path& data : systemDataDirectories()) paths.push_back(data / "applications");
        return paths;
    }
    case StandardDirectory::users: return {"/home"};
    default: return {};
    }
}

WellKnownFolderTable makeWellKnownFolderTable() {
    // The size must match the list: a larger one would leave pairs with a null name, from which no
    // std::string can be built.
    static constexpr std::array<std::pair<StandardDirectory, const char*>, 10> directories = {{
        {StandardDirectory::desktop, "desktop"},
        {StandardDirectory::documents, "documents"},
        {StandardDirectory::downloads, "downloads"},
        {StandardDirectory::movies, "movies"},
        {StandardDirectory::music, "music"},
        {StandardDirectory::pictures, "pictures"},
        {StandardDirectory::sharedPublic, "public"},
        {StandardDirectory::library, "library"},
        {StandardDirectory::applications, "applications"},
        {StandardDirectory::users, "users"},
    }};
    WellKnownFolderTable table;
    const auto enter = [&table](const fs::path& path, std::string name) {
        // kindForFolder looks folders up by their standardised path, so the keys must take the
        // same form or the lookup misses.
        table[platform::standardizedPath(path).string()] = std::move(name);
    };
    for (const auto& [directory, name] : directories) {
        // User before local: a path reported by both domains ends up with the "-local" name.
        for (const DirectoryDomain domain : {DirectoryDomain::user, DirectoryDomain::local}) {
            // "applications" yields "applications" and "applications-local", while "users" yields
            // only "users-local", because the user domain reports no folder for it.
            const std::string entryName = domain == DirectoryDomain::local ? std::string(name) + "-local" : name;
            for (const fs::path& path : standardDirectoryPaths(directory, domain)) enter(path, entryName);
        }
    }
    // Entered after the loop so that a user directory configured as the home folder itself is
    // shown as "home" and not as, say, "desktop".
    enter(Paths::home(), "home");
    enter("/System", "system");
    enter("/Users/Shared", "shared");
    return table;
}

}  // namespace vt
