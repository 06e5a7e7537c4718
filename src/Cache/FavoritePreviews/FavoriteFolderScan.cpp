// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/FavoritePreviews/FavoriteFolderScan.h"

#include "Decoder/VectorDocumentExtensions.h"
#include "Metadata/Model/RawFileExtensions.h"
#include "Metadata/Sidecar/XMPSidecarManager.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Files/PackageDirectoryName.h"
#include "Platform/Security/SecurityScopedBookmark.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <system_error>

namespace vt {

namespace fs = std::filesystem;

namespace {

// Turns a path into the newest photos and the totals that describe a favourite. A plain file is
// answered from its own attributes; a folder is read twice, first its direct children, which fill
// the recent list and start the totals, then its tree, which adds only the photos below that first
// level. Both passes apply the same tests for hidden names, photo type and regular files, so a
// photo counts alike at either level.
Date dateOf(const timespec& time) {
    using namespace std::chrono;
    // Seconds and nanoseconds are joined before the cast, so two photos saved within one second
    // still sort by date as finely as the system clock's tick allows.
    return system_clock::time_point(duration_cast<system_clock::duration>(seconds(time.tv_sec) +
                                                                          nanoseconds(time.tv_nsec)));
}

bool isHidden(const fs::path& path) {
    const std::string name = path.filename().string();
    return !name.empty() && name.front() == '.';
}

// A photo the scan counts: an image by the browser's test, not a vector document.
bool countsAsPhoto(const fs::path& file, const FavoriteFileTests& tests) {
    return tests.isImageFile && tests.isImageFile(file) && !isVectorDocument(file);
}

// The file's own attributes (links are not followed, as a listing reports them); nothing
// when they cannot be read or it is not a regular file.
std::optional<struct stat> regularFileAttributes(const fs::path& file) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return info;
}

// Starts security-scoped access for the scan and stops it when the scan ends.
class ScopedAccess {
public:
    explicit ScopedAccess(const fs::path& url) : url_(url), started_(platform::SecurityScopedBookmark::startAccessing(url)) {}
    ~ScopedAccess() {
        // Only a start that succeeded is balanced by a stop.
        if (started_) platform::SecurityScopedBookmark::stopAccessing(url_);
    }
    // A copy would stop the same access a second time.
    ScopedAccess(const ScopedAccess&) = delete;
    ScopedAccess& operator=(const ScopedAccess&) = delete;

private:
    fs::path url_;
    bool started_;
};

// The attributes come from the caller's stat, so a favourite that is a link reports the date and
// size of its target. Its name is not tested for a leading dot, as the names of a folder's entries
// are.
FavoriteFolderScan scanSinglePhoto(const fs::path& url, const struct stat& info, const FavoriteFileTests& tests) {
    if (!countsAsPhoto(url, tests)) return {};
    ScopedAccess access(url);
    FavoriteFolderScan scan;
    scan.recent.emplace_back(url, dateOf(info.st_mtim));
    scan.photoCount = 1;
    scan.totalBytes = static_cast<std::int64_t>(info.st_size);
    return scan;
}

}  // namespace

FavoriteFileTests FavoriteFileTests::fallback() {
    FavoriteFileTests tests;
    tests.isImageFile = [](const fs::path& file) {
        // The extension alone decides, compared in lower case and without opening the file; a file
        // without one is no image.
        const std::string extension = platform::lowercaseExtension(file);
        if (extension.empty()) return false;
        if (extension == "x3f" || isRawFileExtension(extension)) return true;
        const auto& known = XMPSidecarManager::imageExtensions();
        return std::find(known.begin(), known.end(), extension) != known.end();
    };
    tests.isPackage = [](const fs::path& directory) {
        return platform::isPackageDirectoryName(directory.filename().string());
    };
    return tests;
}

FavoriteFolderScan scanFavoriteFolder(const fs::path& url, std::size_t limit, const FavoriteFileTests& tests) {
    struct stat info {};
    const bool exists = ::stat(url.c_str(), &info) == 0;
    // A failed stat does not end the scan here: the path is then tried as a folder under the
    // scoped access below, and scans as empty if it cannot be listed either.
    if (exists && !S_ISDIR(info.st_mode)) return scanSinglePhoto(url, info, tests);
    if (exists && tests.isPackage && tests.isPackage(url)) return {};

    // Held until the function returns, because both passes read below this folder.
    ScopedAccess access(url);
    std::error_code error;
    fs::directory_iterator children(url, error);
    if (error) return {};

    // Every photo of the folder is a candidate until the newest are known: each keeps its
    // name only, since a path would hold its component list as well.
    struct Candidate {
        std::string name;
        Date date;
    };
    std::vector<Candidate> candidates;
    FavoriteFolderScan scan;
    for (; children != fs::directory_iterator(); children.increment(error)) {
        if (error) break;
        const fs::path child = children->path();
        if (isHidden(child) || !countsAsPhoto(child, tests)) continue;
        const auto attributes = regularFileAttributes(child);
        if (!attributes) continue;
        candidates.push_back({child.filename().string(), dateOf(attributes->st_mtim)});
        // Every photo adds its size here, not just those within the limit: with ten photos and a
        // limit of 4, recent gets four entries while the totals cover ten.
        scan.totalBytes += static_cast<std::int64_t>(attributes->st_size);
    }
    scan.photoCount = static_cast<std::int64_t>(candidates.size());
    // Photos with equal dates keep the order in which the directory listing gave them.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.date > b.date; });
    for (std::size_t i = 0; i < candidates.size() && i < limit; ++i)
        scan.recent.emplace_back(url / candidates[i].name, candidates[i].date);

    // The rest of the tree only adds to the count and the size.
    const fs::path folder = platform::standardizedPath(url);
    fs::recursive_directory_iterator walk(url, fs::directory_options::skip_permission_denied, error);
    if (error) return scan;
    for (; walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        if (error) break;
        const fs::path entry = walk->path();
        std::error_code typeError;
        // is_directory follows links, so links are ruled out separately. A linked folder then
        // falls through to the file tests, where lstat finds no regular file and leaves it out.
        const bool directory = walk->is_directory(typeError) && !walk->is_symlink(typeError);
        if (isHidden(entry)) {
            // Skipping the entry alone would still let the walk descend into it, so the recursion
            // is switched off as well.
            if (directory) walk.disable_recursion_pending();
            continue;
        }
        if (directory) {
            if (tests.isPackage && tests.isPackage(entry)) walk.disable_recursion_pending();
            continue;
        }
        // The first pass has already counted the direct children: for /p, the entry /p/a.jpg is
        // skipped here and /p/sub/b.jpg is counted.
        if (platform::standardizedPath(entry.parent_path()) == folder) continue;
        if (!countsAsPhoto(entry, tests)) continue;
        const auto attributes = regularFileAttributes(entry);
        if (!attributes) continue;
        scan.photoCount += 1;
        scan.totalBytes += static_cast<std::int64_t>(attributes->st_size);
    }
    return scan;
}

}  // namespace vt
