// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Dispatch/DispatchQueue.h"

namespace vt::platform {

// A concurrent queue for work nobody looks at yet: its items run on threads in the idle
// scheduling and I/O classes, which get a processor or the disk only when no other program
// wants it. Not for work that holds a lock the user's work may wait for.
QueuePtr idleQueue();

}  // namespace vt::platform
