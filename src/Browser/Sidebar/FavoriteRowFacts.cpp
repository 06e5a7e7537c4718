// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Sidebar/FavoriteRowFacts.h"

#include "Browser/Sidebar/FavoriteSharing.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Foundation/ByteCountFormatter.h"
#include "Utils/Security/VTSecurityScope.h"

namespace vt {

namespace fs = std::filesystem;

// Derives what a favourite row displays from its folder entry, the counts passed in and the
// callbacks of FavoriteSharing, keeping no state of its own. subtitle settles availability first,
// then looks for a mirror count, and hands the result to rowCountLabel, which picks the wording.
// sharingMenu returns the first state that matches, so the order of its tests decides between
// overlapping ones. A sharing callback that is not set counts as "no".
FavoriteRowFacts::Name FavoriteRowFacts::rowName(const MappedFolder& folder) {
    const std::string name = platform::lastPathComponent(folder.url);
    if (!folder.isPhoto) return {name, {}};
    const auto dot = name.rfind('.');
    // A leading dot is part of the name, not an extension.
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {name, {}};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

bool FavoriteRowFacts::isCurrentFolder(const std::optional<fs::path>& currentDirectory, const fs::path& favourite) {
    return currentDirectory && platform::standardizedPath(*currentDirectory) == platform::standardizedPath(favourite);
}

std::optional<std::string> FavoriteRowFacts::rowCountLabel(const MappedFolder& folder,
                                                           std::optional<std::int64_t> photoCount,
                                                           std::optional<std::int64_t> totalBytes,
                                                           const std::optional<std::string>& mirrorCountLabel) {
    if (folder.isPhoto) {
        std::string label = "photo";
        // An unknown or zero size is left out, so a photo in "Trip" without a size reads "photo ·
        // Trip".
        if (totalBytes && *totalBytes > 0) label += " · " + platform::fileStyleByteCount(*totalBytes);
        const std::string parent = platform::lastPathComponent(platform::standardizedPath(folder.url).parent_path());
        if (!parent.empty() && parent != "/") label += " · " + parent;
        return label;
    }
    // For a folder, the mirror label replaces the local count and size altogether.
    if (mirrorCountLabel) return mirrorCountLabel;
    if (!photoCount) return std::nullopt;
    // The size is added only when both numbers are positive: 12 photos with no known size give
    // "12", and an empty folder gives "0".
    if (*photoCount < 1 || !totalBytes || *totalBytes < 1) return std::to_string(*photoCount);
    return std::to_string(*photoCount) + " · " + platform::fileStyleByteCount(*totalBytes);
}

// Adds up both columns before comparing them: 3 of 10 and 8 of 16 give "11/26", while 10 of 10 and
// 16 of 16 give "26".
std::optional<std::string> FavoriteRowFacts::combinedMirrorCount(const std::vector<MirrorCount>& matches) {
    std::int64_t downloaded = 0;
    std::int64_t total = 0;
    for (const MirrorCount& match : matches) {
        downloaded += match.downloaded;
        total += match.total;
    }
    if (total == 0) return std::nullopt;
    if (downloaded < total) return std::to_string(downloaded) + "/" + std::to_string(total);
    return std::to_string(total);
}

bool FavoriteRowFacts::isOnExternalDisk(const fs::path& url) { return volumeRootPath(url).has_value(); }

FavoriteRowFacts::Subtitle FavoriteRowFacts::subtitle(const MappedFolder& folder, std::optional<std::int64_t> photoCount,
                                                      std::optional<std::int64_t> totalBytes,
                                                      const FavoriteSharing& sharing) {
    if (!folder.isAvailable) return {std::string(kUnavailableSubtitle), kUnavailableTooltip};
    std::optional<std::string> mirror;
    // Both callbacks are tested before use because calling an empty std::function throws.
    if (!folder.isPhoto && sharing.isInsideSharedMirror && sharing.mirrorCountLabel &&
        sharing.isInsideSharedMirror(folder.url))
        mirror = sharing.mirrorCountLabel(folder.url);
    return {rowCountLabel(folder, photoCount, totalBytes, mirror), mirror ? kMirrorTooltip : kFolderTooltip};
}

FavoriteRowFacts::SharingMenuState FavoriteRowFacts::sharingMenu(const fs::path& url, const FavoriteSharing& sharing) {
    if (sharing.isInsideSharedMirror && sharing.isInsideSharedMirror(url))
        return {SharingMenu::insideMirror,
                sharing.folderShareDisabledReason ? sharing.folderShareDisabledReason(url) : std::string()};
    // The sharing sets are keyed by standardized path, so the lookup must use the same form.
    const std::string path = platform::standardizedPath(url).string();
    if (sharing.insideSharePaths) {
        const auto inside = sharing.insideSharePaths();
        if (const auto found = inside.find(path); found != inside.end())
            return {SharingMenu::insideShare, "Shared as part of “" + found->second + "”"};
    }
    // Reached only when the folder is not listed inside another share; a path present in both
    // collections shows the insideShare line.
    if (sharing.sharedPaths && sharing.sharedPaths().count(path)) return {SharingMenu::sharedFolder, {}};
    return {SharingMenu::shareable, {}};
}

}  // namespace vt
