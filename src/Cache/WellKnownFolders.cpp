// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/WellKnownFolders.h"

#include "Platform/Files/FileUtil.h"
#include "Platform/Files/Paths.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <utility>

namespace vt {

namespace fs = std::filesystem;
using platform::Paths;

namespace {

// NAME="value" from user-dirs.dirs: "$HOME/..." or an absolute path, backslash escapes
// inside the quotes; the last assignment wins, as when a shell sources the file.
std::optional<fs::path> xdgUserDirectory(const std::string& name) {
    std::ifstream in(Paths::config() / "user-dirs.dirs");
    // Without a readable file there is no answer, and userDirectory uses its fallback below the
    // home folder.
    if (!in) return std::nullopt;
    std::optional<fs::path> found;
    std::string line;
    while (std::getline(in, line)) {
        std::size_t pos = line.find_first_not_of(" \t");
        // Leading blanks are allowed. Comment lines drop out here because "#" does not match the
        // name.
        if (pos == std::string::npos || line.compare(pos, name.size(), name) != 0) continue;
        pos = line.find_first_not_of(" \t", pos + name.size());
        // The prefix match alone would accept longer names: for XDG_MUSIC_DIR, a line starting
        // XDG_MUSIC_DIR2 stops here, as "2" is not "=".
        if (pos == std::string::npos || line[pos] != '=') continue;
        pos = line.find_first_not_of(" \t", pos + 1);
        if (pos == std::string::npos || line[pos] != '"') continue;
        std::string value;
        bool closed = false;
        // A backslash adds the following character as it is, so an escaped quote does not end the
        // value. Text after the closing quote is ignored.
        for (++pos; pos < line.size() && !closed; ++pos) {
            if (line[pos] == '\\' && pos + 1 < line.size())
                value += line[++pos];
            else if (line[pos] == '"')
                closed = true;
            else
                value += line[pos];
        }
        // A value without its closing quote is dropped, and an earlier valid assignment stays in
        // force.
        if (!closed) continue;
        constexpr std::string_view homePrefix = "$HOME";
        // The prefix must be the whole value or be followed by a slash, so "$HOMEWORK/x" is not
        // taken for a path below the home folder.
        if (value.compare(0, homePrefix.size(), homePrefix) == 0 &&
            (value.size() == homePrefix.size() || value[homePrefix.size()] == '/')) {
            // Leading slashes must go, because appending an absolute path with "/" would replace
            // the home path. "$HOME//Music" leaves "Music", while "$HOME/" leaves nothing and
            // means the home folder itself.
            std::string rest = value.substr(homePrefix.size());
            while (!rest.empty() && rest.front() == '/') rest.erase(0, 1);
            found = rest.empty() ? Paths::home() : Paths::home() / rest;
        } else if (!value.empty() && value.front() == '/') {
            // Any other relative value is ignored and does not undo an earlier match.
            found = fs::path(value);
        }
    }
    return found;
}

fs::path userDirectory(const char* variable, const char* fallbackBelowHome) {
    return xdgUserDirectory(variable).value_or(Paths::home() / fallbackBelowHome);
}

// $XDG_DATA_DIRS: absolute entries only, the specification's default when unset or empty.
std::vector<fs::path> systemDataDirectories() {
    const char* value = std::getenv("XDG_DATA_DIRS");
    const std::string text = value && *value ? value : "/usr/local/share:/usr/share";
    std::vector<fs::path> directories;
    std::size_t start = 0;
    // "/a:/b" gives "/a" from 0 to 2, then "/b" from 3 to 5; start becomes 6, past the size of 5,
    // and the loop ends. A trailing colon gives one last empty entry, which the absolute-path test
    // drops.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(':', start), text.size());
        const fs::path entry = text.substr(start, end - start);
        if (entry.is_absolute()) directories.push_back(entry);
        start = end + 1;
    }
    return directories;
}

}  // namespace

std::vector<fs::path> standardDirectoryPaths(StandardDirectory directory, DirectoryDomain domain) {
    // In the user domain each directory gives at most one path; in the local domain the data
    // directories can give several, in the order of the variable.
    if (domain == DirectoryDomain::user) {
        switch (directory) {
        case StandardDirectory::desktop: return {userDirectory("XDG_DESKTOP_DIR", "Desktop")};
        case StandardDirectory::documents: return {userDirectory("XDG_DOCUMENTS_DIR", "Documents")};
        case StandardDirectory::downloads: return {userDirectory("XDG_DOWNLOAD_DIR", "Downloads")};
        case StandardDirectory::movies: return {userDirectory("XDG_VIDEOS_DIR", "Videos")};
        case StandardDirectory::music: return {userDirectory("XDG_MUSIC_DIR", "Music")};
        case StandardDirectory::pictures: return {userDirectory("XDG_PICTURES_DIR", "Pictures")};
        case StandardDirectory::sharedPublic: return {userDirectory("XDG_PUBLICSHARE_DIR", "Public")};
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
        for (const fs::path& data : systemDataDirectories()) paths.push_back(data / "applications");
        return paths;
    }
    case StandardDirectory::users: return {"/home"};
    default: return {};
    }
}

WellKnownFolderTable makeWellKnownFolderTable() {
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
        // Keys are standardized so that different spellings of a path meet in one entry.
        // Assignment overwrites, so when two directories share a path the one entered last names
        // it.
        table[platform::standardizedPath(path).string()] = std::move(name);
    };
    for (const auto& [directory, name] : directories) {
        for (const DirectoryDomain domain : {DirectoryDomain::user, DirectoryDomain::local}) {
            // With the default data directories, /usr/share is entered as "library-local" and
            // /usr/share/applications as "applications-local".
            const std::string entryName = domain == DirectoryDomain::local ? std::string(name) + "-local" : name;
            for (const fs::path& path : standardDirectoryPaths(directory, domain)) enter(path, entryName);
        }
    }
    // Entered after the standard directories so that it wins: if the desktop is set to "$HOME/",
    // the home folder is still named "home", not "desktop".
    enter(Paths::home(), "home");
    enter("/System", "system");
    enter("/Users/Shared", "shared");
    return table;
}

}  // namespace vt
