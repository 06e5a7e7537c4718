// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Filters/ColorLabelFilter.h"

#include "Browser/Items/CaseMapping.h"

namespace vt {

// Compares the whole name after lower-casing, so "Red" and "RED" give the same colour while "dark
// red" or an empty label gives none.
std::optional<LabelDisplayColor> labelDisplayColor(std::string_view name) {
    const std::string lower = lowercased(name);
    if (lower == "red") return LabelDisplayColor::red;
    if (lower == "yellow") return LabelDisplayColor::yellow;
    if (lower == "green") return LabelDisplayColor::green;
    if (lower == "blue") return LabelDisplayColor::blue;
    if (lower == "purple" || lower == "violet") return LabelDisplayColor::purple;
    return std::nullopt;
}

}  // namespace vt
