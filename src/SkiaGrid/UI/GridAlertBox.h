// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SkiaGrid/Host/GridCommandServices.h"

class QWidget;

namespace vt {

// Shows the alert as a modal message box over `parent` and returns the index of the button
// chosen, or -1 when the box closed without one.
int runGridAlert(const GridAlert& alert, QWidget* parent);

}  // namespace vt
