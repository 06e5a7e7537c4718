// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feedback/KeyboardLayoutName.h"

#include <vector>

namespace vt {

namespace {

// Finds a group's layout name by splitting the property twice, first at NULs into fields, then at
// commas into lists. split() keeps empty parts, so positions stay aligned and one group number
// indexes the layouts and the variants alike.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    std::size_t from = 0;
    while (true) {
        const std::size_t at = text.find(separator, from);
        parts.push_back(text.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
        if (at == std::string_view::npos) return parts;
        from = at + 1;
    }
}

}  // namespace

std::optional<std::string> keyboardLayoutName(std::string_view rulesNames, int group) {
    const std::vector<std::string_view> fields = split(rulesNames, '\0');
    if (fields.size() < 3 || group < 0) return std::nullopt;
    const std::vector<std::string_view> layouts = split(fields[2], ',');
    if (std::size_t(group) >= layouts.size() || layouts[std::size_t(group)].empty()) return std::nullopt;
    // The parts are views into the caller's buffer, so the name is copied into a string of its own
    // before it is returned.
    std::string name(layouts[std::size_t(group)]);
    if (fields.size() > 3) {
        // With layouts "us,de" and variants ",nodeadkeys", group 1 gives "de(nodeadkeys)" and
        // group 0 gives "us", its variant being empty. A variant list shorter than the layout list
        // is accepted.
        const std::vector<std::string_view> variants = split(fields[3], ',');
        if (std::size_t(group) < variants.size() && !variants[std::size_t(group)].empty())
            name += "(" + std::string(variants[std::size_t(group)]) + ")";
    }
    return name;
}

}  // namespace vt
