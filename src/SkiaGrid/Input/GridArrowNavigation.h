// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace vt {

// Where an arrow key moves the selection from the item at `current` in a grid of `count`
// items and `columns` columns: sideways steps wrap around the whole list; a step down past
// the end lands on the last item unless the current item is already in the last row; a
// step up past the start goes nowhere. None means the selection stays.
std::optional<std::size_t> arrowTarget(std::size_t current, std::int64_t dx, std::int64_t dy, std::int64_t columns,
                                       std::size_t count);

}  // namespace vt
