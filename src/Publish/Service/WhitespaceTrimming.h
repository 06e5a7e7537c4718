// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace vt {

// The text without the Unicode white space and line breaks at either end. Malformed UTF-8
// is kept as it is.
std::string trimmingWhitespaceAndNewlines(const std::string& text);

}  // namespace vt
