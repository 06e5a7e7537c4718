// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <mutex>

namespace vt {

// The one process-wide recursive mutex that guards all OpenFX host state (plug-in and
// identifier lists, instance tables, host description). Every host operation holds it while
// it works, plug-in actions included; recursion lets an operation that holds it run a scan.
// Suite functions never take it: plug-ins call them from their own worker threads.
std::recursive_mutex& ofxHostLock();

}  // namespace vt
