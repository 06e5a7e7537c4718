// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace vt::launch {

// Sends every develop change the thumbnail cache and the browser undo announce to the
// shared web republisher, so that public web galleries follow it. Main thread, once.
void connectWebRepublisher();

}  // namespace vt::launch
