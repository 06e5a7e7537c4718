// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/UUID.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vt {

// One file-type row of the filter panel or of the catalogue. Rows are matched across
// rebuilds by `name`, never by `id`; only `isSelected` changes after the row is made.
struct FileTypeFilter {
    UUID id;
    std::string name;  // the file-type display name
    std::int64_t count = 0;
    bool isSelected = false;
    std::optional<std::string> icon;  // a symbol-image name
};

}  // namespace vt
