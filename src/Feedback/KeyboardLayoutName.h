// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vt {

// The active keyboard layout's name from the X server's "_XKB_RULES_NAMES" property (rules,
// model, layouts, variants and options, each ending in a NUL; layouts and variants listed
// with commas) and the active group: "de", or "de(nodeadkeys)" when the group has a
// variant. Nothing when the group has no layout.
std::optional<std::string> keyboardLayoutName(std::string_view rulesNames, int group);

}  // namespace vt
