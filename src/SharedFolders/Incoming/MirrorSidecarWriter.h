// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Result.h"

#include <filesystem>
#include <string_view>

namespace vt {

// Writes the owner's sidecar text beside a preview of a local copy. It does what the sidecar
// writer does for a whole text (the name it would use, its edit lock, an atomic write, the
// memo dropped, the sidecar-written hook), except consult the read-only guard: the guard
// keeps the user from editing a read-only share, while this is the share's own text arriving.
// The sidecar must lie directly in `directory`.
class MirrorSidecarWriter {
public:
    MirrorSidecarWriter() = delete;
    static Status write(std::string_view text, const std::filesystem::path& preview,
                        const std::filesystem::path& directory);
};

}  // namespace vt
