// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedFolders/Sidebar/SharedFolderCountLabel.h"

#include <cstdint>

namespace vt {

// Boils a folder's listed, downloaded and declared counts down to one short text. With 0 listed
// and 40 declared it gives "40"; with 40 listed and 12 downloaded, "12/40"; with nothing listed
// and no declared count above 0, "0".
std::string sharedFolderCountLabel(const SharedFolderEntry& entry) {
    const auto listed = static_cast<std::int64_t>(entry.assets.size());
    if (listed == 0 && entry.declaredPhotoCount && *entry.declaredPhotoCount > 0)
        return std::to_string(*entry.declaredPhotoCount);
    const std::int64_t downloaded = entry.downloadedPhotoCount();
    if (downloaded < listed) return std::to_string(downloaded) + "/" + std::to_string(listed);
    return std::to_string(listed);
}

}  // namespace vt
