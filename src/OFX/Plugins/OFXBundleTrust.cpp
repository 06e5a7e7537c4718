// SPDX-License-Identifier: GPL-3.0-or-later
#include "OFX/Plugins/OFXBundleTrust.h"

#include <sys/stat.h>

namespace vt {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> problemOf(const fs::path& path, uid_t user) {
    struct stat info {};
    // stat follows links: what counts is the folder or file the loader will read.
    if (::stat(path.c_str(), &info) != 0) return path.string() + " cannot be examined";
    if (info.st_uid != user && info.st_uid != 0) return path.string() + " belongs to another user";
    if (info.st_mode & S_IWOTH) return path.string() + " is writable by other users";
    return std::nullopt;
}

}  // namespace

std::optional<std::string> OFXBundleTrust::problem(const fs::path& bundle, const fs::path& binary, uid_t user) {
    const fs::path contents = bundle / "Contents";
    for (const fs::path& path : {bundle, contents, binary.parent_path(), binary})
        if (auto found = problemOf(path, user)) return found;
    return std::nullopt;
}

}  // namespace vt
