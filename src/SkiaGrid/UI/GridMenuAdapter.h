// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SkiaGrid/Host/GridMenu.h"

#include <memory>

class QMenu;
class QWidget;

namespace vt {

// The QMenu for a grid menu model. The menu keeps the model alive; submenus with a refill
// hook are refilled each time they are about to show.
std::unique_ptr<QMenu> makeQMenu(GridMenu model, QWidget* parent = nullptr);

}  // namespace vt
