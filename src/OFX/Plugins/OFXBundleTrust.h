// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace vt {

// Loading a bundle runs its code inside the program, and Linux has no code signing to vouch
// for it. So a bundle is loaded only when nobody but `user` (or root) could have put its
// code there: the bundle folder, its Contents and architecture folders and the binary must
// all belong to `user` or root, and none may be writable by other users.
struct OFXBundleTrust {
    // Nothing when the bundle may be loaded, else why not: "<path> is writable by other
    // users", "<path> belongs to another user" or "<path> cannot be examined".
    static std::optional<std::string> problem(const std::filesystem::path& bundle,
                                              const std::filesystem::path& binary, uid_t user);
};

}  // namespace vt
