// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <string>

namespace vt {

// The text of a menu item that shows a name as typed ("Black & White", "R&D"): Qt reads a
// single "&" in an action's text as the marker of its shortcut letter and drops it, so each
// one is doubled. For every menu item built from names a user or a file chose.
QString menuItemText(const std::string& title);
QString menuItemText(const QString& title);

}  // namespace vt
