// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace vt::cloud {

// The form the user directory keeps and compares phone numbers in: the digits, after a
// leading "+" when the number has one. Spaces, "-", ".", "/" and parentheses are only
// written to be read and are dropped. Empty when the text holds anything else or no digit.
std::string normalizedPhoneNumber(std::string_view text);

}  // namespace vt::cloud
