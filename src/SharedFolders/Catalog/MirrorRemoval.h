// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <string>

namespace vt {

// Removal of local-copy files whose paths were built from names other people chose (folder
// and file names of an owner, catalogue entries). Nothing is removed unless it lies strictly
// inside the given root, and no component between the root and the target, the target
// itself included, may be a symbolic link: a link planted in a copy must not carry a removal
// outside it.
struct MirrorRemoval {
    enum class Outcome {
        removed,  // it was there and is gone
        missing,  // nothing stood there
        refused,  // outside the root, the root itself, or reached through a link; left alone
        failed,   // the file system refused; what could go may be gone
    };

    // A folder with everything in it, or a single file.
    static Outcome remove(const std::filesystem::path& target, const std::filesystem::path& root);
    // Why `target` may not be removed under `root`, or empty when it may.
    static std::string refusal(const std::filesystem::path& target, const std::filesystem::path& root);
};

}  // namespace vt
