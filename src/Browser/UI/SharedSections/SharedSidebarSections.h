// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/UI/SharedSections/SharedByMeSection.h"

namespace vt {

// Gives the browser window's sidebar its three shared-folder sections ("Shared by me",
// "Shared with me", "From my devices"), expanded, on the process-wide models. Main thread,
// once at start-up.
void installSharedSidebarSections(SharedByMeActions actions);

}  // namespace vt
