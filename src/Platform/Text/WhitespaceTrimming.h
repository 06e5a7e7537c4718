// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace vt::platform {

// The text without the white space and line breaks at either end: Unicode's White_Space
// characters, not only ASCII's (no-break space, U+0085, the U+2000 block, line and
// paragraph separators, ideographic space…). Trimming stops at malformed UTF-8, which is
// kept as it is.
std::string trimmingWhitespaceAndNewlines(std::string_view text);

}  // namespace vt::platform
