// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>

namespace vt {

// The X server's active keyboard layout ("us", "de(nodeadkeys)"); nothing without an X
// server (no DISPLAY, Wayland without XWayland) or without XKB names.
std::optional<std::string> xkbKeyboardLayout();

}  // namespace vt
