// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SharedFolders/Catalog/SharedFolderEntry.h"

#include <filesystem>
#include <optional>
#include <string>

namespace vt {

class SharedFolderParticipantService;

// What a sidebar row shows for a folder inside the local copies of shared folders and of
// the user's other devices.
struct SharedMirrorRows {
    // "11/26" while photos are still arriving, "26" when all are here, the declared count
    // while none is listed yet; nothing for a folder outside the copies.
    static std::optional<std::string> mirrorCountLabel(const SharedFolderParticipantService& service,
                                                       const std::filesystem::path& url);
    // Why a local copy cannot be shared from here.
    static std::string folderShareDisabledReason(const SharedFolderParticipantService& service,
                                                 const std::filesystem::path& url);
};

}  // namespace vt
