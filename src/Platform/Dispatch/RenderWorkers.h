// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>

namespace vt::platform {

// How many pictures the program makes at once in the background: one per processor, at least
// two. The work runs at the window's priority or below, so it is the kernel's scheduler, not
// a processor left idle, that keeps the window answering; a narrower pool leaves processors
// idle on a quiet machine and takes a smaller share of a busy one.
std::size_t renderWorkerCount();

}  // namespace vt::platform
