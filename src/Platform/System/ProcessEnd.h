// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace vt::platform {

// Registers work that must run however the process ends normally: through exit() and through
// endProcess(). Typically a flush of what is still pending to disk.
void atProcessEnd(void (*handler)());

// Runs the atProcessEnd handlers, flushes the C streams and ends the process without running
// the destructors of static objects, which worker threads that are still finishing may use.
[[noreturn]] void endProcess(int status);

}  // namespace vt::platform
