// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace vt::gallery {

// Text made safe for HTML element content and quoted attribute values: & < > " ' become
// character references. Bytes that are not valid UTF-8 become U+FFFD, so a browser cannot
// read them as something else.
std::string htmlEscaped(std::string_view text);

}  // namespace vt::gallery
