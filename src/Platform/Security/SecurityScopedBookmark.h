// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Result.h"
#include "Platform/Foundation/Value.h"

#include <filesystem>

namespace vt::platform {

// A remembered file or folder: its path together with the identity of the item (device and
// inode) and of its volume (mount point and file-system UUID), so that a later resolve
// notices when the item was replaced or its volume came back at another mount point.
// The data is opaque to callers, who store it as bytes (for example in user defaults).
//
// Access is counted per resolved path: the first start and the matching last stop bracket
// the use of an item. Linux has no sandbox to open, so counting is all that starting does.
struct SecurityScopedBookmark {
    struct Resolved {
        std::filesystem::path path;
        // The item is not the one recorded (replaced at its path, or found at another
        // mount point of its volume): save a fresh bookmark.
        bool isStale = false;
    };

    // Fails when nothing can be found at the path.
    static Result<Bytes> create(const std::filesystem::path& path);
    // Fails for data that is not a bookmark and when nothing is at the recorded path
    // (nor, for a volume that is mounted elsewhere now, at the same place in it).
    static Result<Resolved> resolve(const Bytes& data);

    // True when the item exists; only then is the start counted.
    static bool startAccessing(const std::filesystem::path& path);
    // Ends one counted start; nothing when none is open for the path.
    static void stopAccessing(const std::filesystem::path& path);
    // Starts not yet stopped for the path (symbolic links resolved).
    static int accessCount(const std::filesystem::path& path);
};

}  // namespace vt::platform
