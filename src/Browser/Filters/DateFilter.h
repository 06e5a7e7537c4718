// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/UUID.h"

#include <cstdint>
#include <string>

namespace vt {

// One row of a date category of the filter panel (the day text of a creation or modification
// date), and of its orientation category, whose rows are orientation labels.
// Rows are matched across rebuilds by `name`, never by `id`; only `isSelected` changes.
struct DateFilter {
    UUID id;
    std::string name;
    std::int64_t count = 0;
    bool isSelected = false;
};

}  // namespace vt
