// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Scan/ImagePathResolver.h"

#include "Platform/Files/FileUtil.h"
#include "Sync/Scan/ScanPaths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vt {

namespace fs = std::filesystem;

// Turns image paths into resolved paths with facts, caching at two levels: resolved folder texts
// for the resolver's lifetime, and one open handle for the latest folder. resolve looks at the
// file first, then either follows a link whole or joins the name to the cached folder. Both caches
// change without a lock, so calls on one instance must not overlap.
const std::string& ImagePathResolver::resolvedFolder(const fs::path& folder) {
    const std::string key = folder.string();
    if (auto found = folders_.find(key); found != folders_.end()) return found->second;
    return folders_.emplace(key, ScanPaths::resolvedPath(folder)).first->second;
}

ImagePathResolver::~ImagePathResolver() {
    if (openFolderFD_ >= 0) ::close(openFolderFD_);
}

bool ImagePathResolver::statusInFolder(const fs::path& path, struct stat& info) {
    const std::string folder = path.parent_path().native();
    // A failed open leaves the handle negative, so the next file of the same folder tries again.
    if (folder != openFolder_ || openFolderFD_ < 0) {
        if (openFolderFD_ >= 0) ::close(openFolderFD_);
        openFolderFD_ = ::open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        openFolder_ = folder;
    }
    // Without a handle or a file name, the whole path is looked up instead, still without
    // following a final link.
    if (openFolderFD_ < 0 || !path.has_filename()) return ::lstat(path.c_str(), &info) == 0;
    return ::fstatat(openFolderFD_, path.filename().c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

ImagePathResolver::Resolved ImagePathResolver::resolve(const fs::path& url) {
    const fs::path path = platform::standardizedPath(url);
    struct stat info {};
    const bool found = statusInFolder(path, info);
    // A link (or the file-system root) is resolved whole, its facts read through it.
    if ((found && S_ISLNK(info.st_mode)) || path == path.root_path())
        return {ScanPaths::resolvedPath(path), fileSizeAndModificationDate(path)};

    const std::string& folder = resolvedFolder(path.parent_path());
    Resolved out;
    // A folder at the root already ends in a slash: "/" and "a.jpg" give "/a.jpg", not "//a.jpg".
    out.path = folder.back() == '/' ? folder + path.filename().string() : folder + "/" + path.filename().string();
    if (found) out.facts = fileFactsOfStatus(info);
    return out;
}

}  // namespace vt
