// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/Sidecar/XMPWriteGuard.h"

#include "Metadata/Sidecar/SidecarPaths.h"
#include "Platform/Dispatch/NoDestructor.h"
#include "Platform/Files/FileUtil.h"

#include <mutex>

namespace vt {

namespace {

// Decides whether a path lies in a read-only folder by comparing text prefixes against a
// process-wide list of roots. Paths are standardized before the list is swapped in, and a check
// works on a copy of the list, so the mutex is not held while paths are resolved.
struct Roots {
    std::mutex lock;
    std::vector<std::string> paths;
};

Roots& roots() {
    static platform::detail::NoDestructor<Roots> instance;
    return *instance;
}

bool isAtOrBelow(const std::string& path, const std::string& root) {
    if (path == root) return true;
    // The root "/" already ends in the separator; the test below would look for a second one and
    // miss "/a".
    if (root.ends_with('/')) return path.starts_with(root);
    // The separator keeps siblings apart: for the root "/a/b", "/a/b/c" has '/' at index 4 and
    // matches, while "/a/bc" has 'c' there and does not.
    return path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/';
}

}  // namespace

void XMPWriteGuard::setReadOnlyRoots(const std::vector<std::string>& paths) {
    std::vector<std::string> standardized;
    for (const std::string& path : paths) {
        if (path.empty()) continue;
        std::string text = platform::standardizedPath(path).string();
        if (!text.empty()) standardized.push_back(std::move(text));
    }
    std::lock_guard lock(roots().lock);
    roots().paths = std::move(standardized);
}

std::vector<std::string> XMPWriteGuard::readOnlyRoots() {
    std::lock_guard lock(roots().lock);
    return roots().paths;
}

bool XMPWriteGuard::isReadOnly(const std::filesystem::path& url) {
    const std::vector<std::string> list = readOnlyRoots();
    if (list.empty() || url.empty()) return false;
    const std::string written = platform::standardizedPath(url).string();
    const std::string resolved = resolvedPath(url).string();
    for (const std::string& root : list) {
        if (isAtOrBelow(written, root)) return true;
        if (isAtOrBelow(resolved, root)) return true;
        // A root may itself be reached through a link, so its resolved form counts too.
        const std::string resolvedRoot = resolvedPath(root).string();
        if (resolvedRoot != root && (isAtOrBelow(resolved, resolvedRoot) || isAtOrBelow(written, resolvedRoot)))
            return true;
    }
    return false;
}

Result<void, XMPWriteGuardError> XMPWriteGuard::check(const std::filesystem::path& image) {
    if (isReadOnly(image)) return XMPWriteGuardError::readOnlyShare(image.filename().string());
    return {};
}

}  // namespace vt
