// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/UUID.h"

#include <cstdint>
#include <string>

namespace vt {

// One aspect-ratio row of the filter panel ("3:2", "2:3", "16:9"…).
// Rows are matched across rebuilds by `name`, never by `id`; only `isSelected` changes.
struct AspectRatioFilter {
    UUID id;
    std::string name;
    std::int64_t count = 0;
    bool isSelected = false;
};

}  // namespace vt
