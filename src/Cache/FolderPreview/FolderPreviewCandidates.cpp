// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/FolderPreview/FolderPreviewCache.h"

#include "Platform/Files/FileUtil.h"
#include "Platform/Files/PackageDirectoryName.h"
#include "Platform/Text/LocalizedStandardCompare.h"
#include "Utils/Security/VTSecurityScope.h"

#include <algorithm>
#include <deque>

namespace vt {

namespace fs = std::filesystem;

namespace {

// Collects the photos a folder's preview can be made of, and the subfolders a crawl can visit.
// Both searches go breadth first over a queue of folder and depth pairs, fed by listFolder, which
// drops dot entries and marks packages so that neither search enters them. The photo search keeps
// the folder's access open until it returns. It answers nothing when the folder could not be
// looked at, and an empty list when it was read but held no photos.
struct ListedEntry {
    fs::path url;
    bool isRegularFile = false;
    bool isDirectory = false;
    bool isPackage = false;
};

// The folder's entries without hidden ones, in listing order; entries whose type cannot be
// read are left out, and with `foldersOnly` all but directories. Nothing when the folder
// cannot be listed.
std::optional<std::vector<ListedEntry>> listFolder(const fs::path& folder, bool foldersOnly = false) {
    std::error_code error;
    fs::directory_iterator listing(folder, error);
    if (error) return std::nullopt;
    std::vector<ListedEntry> entries;
    for (; listing != fs::directory_iterator(); listing.increment(error)) {
        if (error) return std::nullopt;
        const std::string name = listing->path().filename().string();
        if (name.empty() || name.front() == '.') continue;
        std::error_code statusError;
        // Symbolic links are followed, so a link is classed by its target. The separate error code
        // keeps one unreadable entry from ending the whole listing.
        const fs::file_status status = listing->status(statusError);
        if (statusError) continue;
        if (foldersOnly && !fs::is_directory(status)) continue;
        ListedEntry entry;
        entry.url = listing->path();
        entry.isRegularFile = fs::is_regular_file(status);
        entry.isDirectory = fs::is_directory(status);
        entry.isPackage = entry.isDirectory && platform::isPackageDirectoryName(name);
        entries.push_back(std::move(entry));
    }
    // A failed increment makes the iterator equal to the end iterator, so the loop stops as if the
    // listing were complete. This check tells a broken listing from a full one.
    if (error) return std::nullopt;
    return entries;
}

bool isPhoto(const fs::path& file) {
    const std::string extension = platform::lowercaseExtension(file);
    const auto& known = FolderPreviewCache::imageExtensions();
    return std::find(known.begin(), known.end(), extension) != known.end();
}

// Releases the folder's access however the walk ends.
class FolderAccess {
public:
    explicit FolderAccess(fs::path folder) : folder_(std::move(folder)) {
        // Uses the member, because the parameter has already been moved from.
        granted_ = VTSecurityScope::shared().beginAccess(folder_);
    }
    ~FolderAccess() {
        if (granted_) VTSecurityScope::shared().endAccess(folder_);
    }
    // A copy would end the same access a second time when it is destroyed.
    FolderAccess(const FolderAccess&) = delete;
    FolderAccess& operator=(const FolderAccess&) = delete;
    bool granted() const { return granted_; }

private:
    fs::path folder_;
    bool granted_ = false;
};

}  // namespace

// Compares last path components only. Names that compare equal keep the order they came in, also
// when they lie in different folders.
void sortURLsByLocalizedName(std::vector<fs::path>& urls) {
    std::stable_sort(urls.begin(), urls.end(), [](const fs::path& a, const fs::path& b) {
        return platform::localizedStandardCompare(a.filename().string(), b.filename().string()) < 0;
    });
}

std::optional<std::vector<fs::path>> FolderPreviewCache::findPreviewCandidates(const fs::path& folder) {
    std::error_code error;
    if (fs::is_directory(folder, error) && platform::isPackageDirectoryName(platform::lastPathComponent(folder))) return std::nullopt;
    FolderAccess access(folder);
    if (!access.granted()) return std::nullopt;

    std::deque<std::pair<fs::path, int>> queue{{folder, 0}};
    std::vector<fs::path> found;
    while (!queue.empty() && found.size() < static_cast<std::size_t>(kMaxCandidates)) {
        // Taken as a copy, since pop_front destroys the element a reference would point to.
        const auto [current, depth] = queue.front();
        queue.pop_front();
        auto entries = listFolder(current);
        if (!entries) {
            // Only the folder itself must be readable; a subfolder that cannot be listed is passed
            // over.
            if (depth == 0) return std::nullopt;
            continue;
        }
        std::stable_sort(entries->begin(), entries->end(), [](const ListedEntry& a, const ListedEntry& b) {
            return platform::localizedStandardCompare(a.url.filename().string(), b.url.filename().string()) < 0;
        });
        for (const auto& entry : *entries) {
            if (found.size() >= static_cast<std::size_t>(kMaxCandidates)) break;
            if (entry.isRegularFile && isPhoto(entry.url)) found.push_back(entry.url);
        }
        // Two levels below the folder at most.
        if (depth <= 1 && found.size() < static_cast<std::size_t>(kMaxCandidates)) {
            // Queued after the folder's own photos were taken, so shallower photos come first.
            // Depth 0 queues depth 1 and depth 1 queues depth 2; folders at depth 2 are searched
            // but queue nothing.
            for (const auto& entry : *entries)
                if (entry.isDirectory && !entry.isPackage) queue.emplace_back(entry.url, depth + 1);
        }
    }
    return found;
}

// The root is not part of the result, and parents come before their children. With maxDepth 2 the
// root and its children are listed, which yields children and grandchildren; with 0 the result is
// empty.
std::vector<fs::path> FolderPreviewCache::crawlFolders(const fs::path& root, int maxFolders, int maxDepth) {
    std::vector<fs::path> folders;
    // Also keeps a negative limit from turning into a huge unsigned number in the casts below.
    if (maxFolders <= 0) return folders;
    std::deque<std::pair<fs::path, int>> queue{{root, 0}};
    while (!queue.empty() && folders.size() < static_cast<std::size_t>(maxFolders)) {
        const auto [current, depth] = queue.front();
        queue.pop_front();
        if (depth >= maxDepth) continue;
        // A folder of photos lists thousands of files: only its subfolders are kept.
        auto entries = listFolder(current, true);
        if (!entries) continue;
        for (const auto& entry : *entries) {
            if (!entry.isDirectory || entry.isPackage) continue;
            folders.push_back(entry.url);
            queue.emplace_back(entry.url, depth + 1);
            // Leaves the inner loop only; the condition of the outer loop then ends the walk.
            if (folders.size() >= static_cast<std::size_t>(maxFolders)) break;
        }
    }
    return folders;
}

}  // namespace vt
