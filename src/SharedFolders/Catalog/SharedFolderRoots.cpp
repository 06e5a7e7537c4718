// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedFolders/Catalog/SharedFolderRoots.h"

#include "Platform/Files/FileUtil.h"
#include "Sync/Store/SyncStore.h"

namespace vt {

namespace fs = std::filesystem;

namespace {

// A path needs standardizing when it is relative or holds ".", ".." or an empty component
// (a doubled or trailing separator). Most paths asked about need none, so the common case
// compares the text as it is.
bool needsStandardizing(std::string_view path) {
    if (path.empty() || path.front() != '/') return true;
    std::size_t start = 1;
    // Running up to and including size() lets a trailing separator show up as an empty last part:
    // "/a/" is caught in the round that starts at 3. The lone "/" is excepted below.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (part == "." || part == "..") return true;
        if (part.empty() && end != path.size()) return true;
        if (part.empty() && end == path.size() && path.size() > 1) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

SharedFolderRoots::SharedFolderRoots(fs::path base)
    : base_(platform::standardizedPath(base)), shared_(base_ / sharedName), devices_(base_ / devicesName) {
    // Built from the standardized base, so these texts can be compared with standardized paths as
    // they are.
    rootTexts_[0] = shared_.string();
    rootTexts_[1] = devices_.string();
    rootTexts_[2] = (base_ / legacySharedName).string();
    rootTexts_[3] = (base_ / legacyDevicesName).string();
}

SharedFolderRoots SharedFolderRoots::standard() { return SharedFolderRoots(SyncStore::syncDirectory().parent_path()); }

// The character after the prefix must be a separator, or "/b/SharedWithMe" would count as lying in
// "/b/Shared". A root that ends in "/" has already supplied it.
bool SharedFolderRoots::textIsWithin(std::string_view path, std::string_view root) {
    if (path.size() < root.size() || path.compare(0, root.size(), root) != 0) return false;
    if (path.size() == root.size()) return true;
    if (!root.empty() && root.back() == '/') return true;
    return path[root.size()] == '/';
}

bool SharedFolderRoots::isInsideSharedMirror(const fs::path& url) const {
    std::string_view text = url.native();
    // The raw text could mislead: "/b/Shared/../x" begins with a root yet lies outside it. Such
    // paths are standardized first, at the cost of an allocation.
    if (needsStandardizing(text)) {
        const std::string normal = platform::standardizedPath(url).string();
        for (const auto& root : rootTexts_)
            if (textIsWithin(normal, root)) return true;
        return false;
    }
    // Every root starts with the base: one comparison rules out most paths.
    const std::string& base = base_.native();
    if (!textIsWithin(text, base)) return false;
    for (const auto& root : rootTexts_)
        if (textIsWithin(text, root)) return true;
    return false;
}

bool SharedFolderRoots::fileURLIsWithin(const fs::path& url, const fs::path& root) {
    return textIsWithin(platform::standardizedPath(url).native(), platform::standardizedPath(root).native());
}

// Once both are standardized, equal length means the root itself, so only a longer path can lie
// below it. This works on path text, unlike a check for links.
bool SharedFolderRoots::isStrictlyInside(const fs::path& url, const fs::path& root) {
    const std::string path = platform::standardizedPath(url).string();
    const std::string top = platform::standardizedPath(root).string();
    return path.size() > top.size() && textIsWithin(path, top);
}

}  // namespace vt
