// SPDX-License-Identifier: GPL-3.0-or-later
#include "OFX/Plugins/OFXScanSettings.h"

#include "Platform/Files/FileUtil.h"
#include "Platform/Files/Paths.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <unistd.h>

namespace vt {

namespace fs = std::filesystem;

namespace {

// Builds the ordered folder list for a scan and words the line shown when no plug-in was met.
// standard feeds each candidate through addFolder, which standardizes it and drops empty or
// repeated ones, so the first mention sets a folder's place in the search.
void addFolder(std::vector<fs::path>& folders, const fs::path& folder) {
    if (folder.empty()) return;
    const fs::path standardized = platform::standardizedPath(folder);
    // A folder listed twice would report every plug-in in it as its own duplicate.
    if (std::find(folders.begin(), folders.end(), standardized) == folders.end())
        folders.push_back(standardized);
}

// The match must end at a separator: with the home /home/u, /home/u/OFX becomes ~/OFX but
// /home/u2/OFX stays whole. A home of one character, such as /, is never shortened.
std::string displayName(const fs::path& folder) {
    const std::string home = platform::standardizedPath(platform::Paths::home()).string();
    const std::string path = folder.string();
    if (home.size() > 1 && path.compare(0, home.size(), home) == 0 &&
        (path.size() == home.size() || path[home.size()] == '/'))
        return std::string("~").append(path, home.size());
    return path;
}

}  // namespace

fs::path OFXScanSettings::systemFolder() { return "/usr/OFX/Plugins"; }

fs::path OFXScanSettings::userFolder() { return platform::Paths::applicationSupport() / "OFX" / "Plugins"; }

OFXScanSettings OFXScanSettings::standard() {
    OFXScanSettings settings;
    if (const char* list = std::getenv("OFX_PLUGIN_PATH")) {
        std::string_view rest = list;
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            // When no colon is left, find gives npos and substr takes the whole rest. "/a::/b"
            // yields /a, then an empty entry that is skipped, then /b.
            const std::string_view entry = rest.substr(0, colon);
            // Only absolute folders: a relative one would depend on the working directory.
            if (!entry.empty() && entry.front() == '/') addFolder(settings.folders, fs::path(entry));
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    addFolder(settings.folders, systemFolder());
    addFolder(settings.folders, userFolder());
    settings.user = ::geteuid();
    return settings;
}

std::string OFXScanSettings::nothingFoundLine() const {
    std::string line = "No OFX plugins found";
    for (std::size_t i = 0; i < folders.size(); ++i) {
        // Two folders read "in A or B", three read "in A, B or C".
        line += i == 0 ? " in " : (i + 1 == folders.size() ? " or " : ", ");
        line += displayName(folders[i]);
    }
    line += '.';
    return line;
}

}  // namespace vt
