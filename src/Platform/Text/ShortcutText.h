// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vt::platform {

// A key combination as this desktop prints it, for hints that code without Qt builds
// ("Edit ▸ Undo (Ctrl+Z)"). `portable` is Qt's portable form ("Ctrl+Z", "Ctrl+Shift+P"); the
// application installs a formatter that gives the native text, and without one the portable
// form is the text.
std::string shortcutText(std::string_view portable);
void setShortcutFormatter(std::function<std::string(std::string_view)> formatter);
bool hasShortcutFormatter();

}  // namespace vt::platform
