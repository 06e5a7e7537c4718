// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class QKeyEvent;
class QWidget;

namespace vt::platform {

// Esc and the desktop's Close key (Ctrl+W) close `window`, as they do in every window of a Linux
// desktop that holds no document (Settings, lists, forms). The window takes the two keys before
// any application-wide shortcut, so the main menu's own Close never makes them ambiguous; a child
// that uses one of them itself (an open popup, a completer) still gets it first.
// A window whose Escape already means something of its own (a sheet's Cancel) passes
// `escapeToo = false`: then only the Close key closes it.
void closeWithKeyboard(QWidget* window, bool escapeToo = true);

// Esc without modifiers, or the Close key.
bool isWindowCloseKey(const QKeyEvent& event);

}  // namespace vt::platform
