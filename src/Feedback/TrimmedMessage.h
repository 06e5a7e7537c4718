// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace vt {

// The text without the white space and line breaks (Unicode's, not only ASCII's) at either
// end, as a message is sent.
std::string trimmedMessage(std::string_view text);

}  // namespace vt
