// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

namespace vt::platform {

// How the kernel schedules one thread of this process, for the processor and for the disk.
struct ThreadClass {
    // The idle scheduling class: the thread runs only on a processor nothing else wants.
    bool idleScheduling = false;
    // The idle I/O class: its reads wait while anyone else reads the disk.
    bool idleIO = false;
    bool operator==(const ThreadClass&) const = default;
};

// Puts the calling thread in the idle scheduling and I/O classes, so that it gives way to
// every other program, whatever nice value this process was started with. For good: a
// thread without privileges may not leave either class. False when the kernel refused one.
bool enterIdleClass();

// The class of the thread `tid` of this process (0: the calling thread).
ThreadClass threadClass(pid_t tid = 0);

}  // namespace vt::platform
