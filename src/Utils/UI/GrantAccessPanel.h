// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace vt {

// Makes VTSecurityScope::requestAccess ask through a Qt folder dialog. Called once at
// start-up, after the QApplication exists.
void installGrantAccessPanel();

}  // namespace vt
