// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaGrid/Input/GridArrowNavigation.h"

#include <algorithm>

namespace vt {

std::optional<std::size_t> arrowTarget(std::size_t current, std::int64_t dx, std::int64_t dy, std::int64_t columns,
                                       std::size_t count) {
    if (count == 0) return std::nullopt;
    columns = std::max<std::int64_t>(columns, 1);
    const auto n = std::int64_t(count);
    const std::int64_t target = std::int64_t(current) + dx + dy * columns;
    if (dy == 0) return std::size_t(((target % n) + n) % n);
    if (target >= 0 && target < n) return std::size_t(target);
    if (dy < 0) return std::nullopt;
    // Below the last item: from the row above the last one the step ends on the last item.
    if (std::int64_t(current) / columns >= (n - 1) / columns) return std::nullopt;
    return count - 1;
}

}  // namespace vt
