// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace vt {

// Unicode case mapping of UTF-8 text (root locale rules); invalid bytes become U+FFFD.
std::string uppercased(std::string_view text);
std::string lowercased(std::string_view text);

}  // namespace vt
