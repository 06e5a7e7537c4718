// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace vt {

// Installs the Qt alerts, the progress sheet, the share dialog and the participants window
// into the process-wide sharing flows. Main thread, once at start-up.
void installSharingViews();

}  // namespace vt
