// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/UUID.h"

#include <filesystem>

namespace vt {

// A favourite folder, or a single photo, of the sidebar.
struct MappedFolder {
    UUID id;  // drawn anew whenever an entry is built, so not stable across launches
    std::filesystem::path url;
    bool isPhoto = false;      // something exists there and it is not a directory
    bool isAvailable = true;   // false only when nothing is there and its volume is not mounted

    bool operator==(const MappedFolder&) const = default;
};

}  // namespace vt
