// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/Keys/ImageFolderName.h"

#include "Platform/Foundation/SHA256.h"

namespace vt {

// Hashes the path after trimming trailing slashes, so "/a/b/" and "/a/b" share one folder name;
// "/" stays whole.
std::string imageFolderName(const std::filesystem::path& image) {
    std::string path = image.string();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return platform::SHA256::hexHash(path);
}

}  // namespace vt
