// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedFolders/Catalog/MirrorRemoval.h"

#include "Platform/Files/FileUtil.h"
#include "SharedFolders/Catalog/SharedFolderRoots.h"

#include <system_error>

namespace vt {

namespace fs = std::filesystem;

std::string MirrorRemoval::refusal(const fs::path& target, const fs::path& root) {
    if (!SharedFolderRoots::isStrictlyInside(target, root)) return "outside the folder of the copies";
    const fs::path top = platform::standardizedPath(root);
    const fs::path path = platform::standardizedPath(target);
    // Walk down from the root: each step must be a real directory or, at the end, the
    // target itself, never a link.
    fs::path walked = top;
    for (const auto& component : path.lexically_relative(top)) {
        walked /= component;
        std::error_code error;
        const fs::file_status status = fs::symlink_status(walked, error);
        if (fs::is_symlink(status)) return "goes through a symbolic link";
        if (error || !fs::exists(status)) break;  // nothing further down can be a link
    }
    return {};
}

MirrorRemoval::Outcome MirrorRemoval::remove(const fs::path& target, const fs::path& root) {
    if (!refusal(target, root).empty()) return Outcome::refused;
    const fs::path path = platform::standardizedPath(target);
    if (!platform::entryExists(path)) return Outcome::missing;
    std::error_code error;
    fs::remove_all(path, error);
    return error ? Outcome::failed : Outcome::removed;
}

}  // namespace vt
