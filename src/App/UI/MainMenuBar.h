// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "App/Menu/MainMenuModel.h"

#include <vector>

class QMenu;
class QMenuBar;

namespace vt {

// Builds Qt menus from the menu model. Enabled and checked states are read from the model
// each time a menu opens, and again when a shortcut fires.
void populateMenuBar(QMenuBar& bar, const std::vector<MenuModel>& menus);
void populateMenu(QMenu& menu, const std::vector<MenuItemModel>& items);

}  // namespace vt
