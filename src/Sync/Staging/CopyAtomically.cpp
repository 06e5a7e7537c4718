// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Staging/CopyAtomically.h"

#include "Platform/Foundation/UUID.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

namespace vt {

namespace fs = std::filesystem;

// Copies into a hidden file beside the destination and renames it into place; staying in one
// folder keeps the rename on one file system, where it replaces the old file in a single step.
Status copyAtomically(const fs::path& source, const fs::path& destination) {
    std::error_code error;
    const fs::path folder = destination.parent_path();
    if (!folder.empty()) {
        fs::create_directories(folder, error);
        if (error) return Error{error.value(), "folder of " + destination.filename().string() + ": " + error.message()};
    }
    const fs::path temporary =
        folder / ("." + destination.filename().string() + ".incoming-" + UUID::random().string().substr(0, 8));
    fs::remove(temporary, error);

    fs::copy_file(source, temporary, fs::copy_options::overwrite_existing, error);
    if (error) {
        std::error_code ignored;
        // A separate code keeps the copy's own error for the return below.
        fs::remove(temporary, ignored);
        return Error{error.value(), "copy of " + source.filename().string() + ": " + error.message()};
    }
    if (std::rename(temporary.c_str(), destination.c_str()) != 0) {
        // Saved at once, because the removal that follows may change errno.
        const int code = errno;
        std::error_code ignored;
        fs::remove(temporary, ignored);
        return Error{code, "rename of " + destination.filename().string() + " failed (errno " + std::to_string(code) + ")"};
    }
    return {};
}

}  // namespace vt
