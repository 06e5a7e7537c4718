// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPalette>

namespace vt {

// The application's dark palette (Fusion style). Every text role, the secondary
// (placeholder) one included, reads at 4.5:1 or more on the backgrounds it is drawn on.
QPalette darkApplicationPalette();

}  // namespace vt
