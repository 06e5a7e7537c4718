// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <memory>
#include <optional>

namespace vt {

// A file that a gesture created. Applying the gesture makes it exist (`shouldExist`) or
// moves it to the Trash.
struct CreatedFile {
    // Where the Trash put the file the last time it went there. One slot is shared by a
    // gesture and its inverse, so a redo finds what the undo recorded.
    struct TrashSlot {
        std::optional<std::filesystem::path> url;
    };

    std::filesystem::path url;
    std::shared_ptr<TrashSlot> trashed = std::make_shared<TrashSlot>();
    bool shouldExist = true;
    // Moving the file to the Trash takes the sidecar it would be written to along (a copy's
    // own sidecar). Off where the gesture lists the sidecars as files of their own.
    bool takesSidecar = true;
};

}  // namespace vt
