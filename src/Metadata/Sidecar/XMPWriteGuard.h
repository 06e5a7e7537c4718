// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Metadata/Sidecar/XMPWriteGuardError.h"
#include "Platform/Foundation/Result.h"

#include <filesystem>
#include <string>
#include <vector>

namespace vt {

// Refuses writes below folders shared with the user as read-only. The shared-folder service
// fills the list of roots; it starts empty. Safe on any thread.
class XMPWriteGuard {
public:
    // Replaces the list: each path standardized, empty ones dropped.
    static void setReadOnlyRoots(const std::vector<std::string>& paths);
    static std::vector<std::string> readOnlyRoots();

    // True when the path is a root or lies below one (exact, case-sensitive comparison by
    // path components). Both spellings are compared: as written (standardized) and with
    // symbolic links resolved, so that a link into a read-only folder is refused too.
    static bool isReadOnly(const std::filesystem::path& url);

    // readOnlyShare with the image's file name when the image is read-only.
    static Result<void, XMPWriteGuardError> check(const std::filesystem::path& image);
};

}  // namespace vt
