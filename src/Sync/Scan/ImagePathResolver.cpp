// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Scan/ImagePathResolver.h"

#include "Platform/Files/FileUtil.h"
#include "Sync/Scan/ScanPaths.h"

#include <sys/stat.h>

namespace vt {

namespace fs = std::filesystem;

const std::string& ImagePathResolver::resolvedFolder(const fs::path& folder) {
    const std::string key = folder.string();
    if (auto found = folders_.find(key); found != folders_.end()) return found->second;
    return folders_.emplace(key, ScanPaths::resolvedPath(folder)).first->second;
}

ImagePathResolver::Resolved ImagePathResolver::resolve(const fs::path& url) {
    const fs::path path = platform::standardizedPath(url);
    struct stat info {};
    const bool found = ::lstat(path.c_str(), &info) == 0;
    // A link (or the file-system root) is resolved whole, its facts read through it.
    if ((found && S_ISLNK(info.st_mode)) || path == path.root_path())
        return {ScanPaths::resolvedPath(path), fileSizeAndModificationDate(path)};

    const std::string& folder = resolvedFolder(path.parent_path());
    Resolved out;
    out.path = folder.back() == '/' ? folder + path.filename().string() : folder + "/" + path.filename().string();
    if (found) out.facts = fileFactsOfStatus(info);
    return out;
}

}  // namespace vt
