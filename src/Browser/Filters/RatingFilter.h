// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/UUID.h"

#include <cstdint>

namespace vt {

// One rating row of the filter panel. Rows are matched across rebuilds by `rating`, never by
// `id`; only `isSelected` changes.
struct RatingFilter {
    UUID id;
    std::int64_t rating = 0;
    std::int64_t count = 0;
    bool isSelected = false;
};

}  // namespace vt
