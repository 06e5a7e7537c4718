// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string_view>

namespace vt::platform {

// The longest start of UTF-8 `text` that fits in `maxBytes` bytes without splitting a
// character: a cut never leaves the lead byte of a sequence without its continuation bytes.
// Text that already fits comes back whole, whatever it holds.
std::string_view utf8Prefix(std::string_view text, std::size_t maxBytes);

}  // namespace vt::platform
