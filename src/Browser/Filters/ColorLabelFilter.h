// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/UUID.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vt {

// The standard colours a label row is drawn in.
enum class LabelDisplayColor { red, yellow, green, blue, purple };

// One colour-label row of the filter panel. `name` is the label exactly as counted; rows are
// matched across rebuilds by it, never by `id`; only `isSelected` changes.
struct ColorLabelFilter {
    UUID id;
    std::string name;
    std::int64_t count = 0;
    bool isSelected = false;
    std::optional<LabelDisplayColor> color;
};

// The colour of a label by its lower-cased name: red, yellow, green, blue, and purple for
// both "purple" and "violet"; nothing for any other name.
std::optional<LabelDisplayColor> labelDisplayColor(std::string_view name);

}  // namespace vt
