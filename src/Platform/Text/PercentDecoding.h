// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace vt::platform {

// Replaces each "%XY" escape (two hex digits, either case) by its byte; a "%" that does not
// start a valid escape stays as it is.
std::string percentDecoded(std::string_view text);

}  // namespace vt::platform
