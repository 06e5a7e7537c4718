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

// Asks the kernel to run the calling thread in short time slices: whenever it becomes
// runnable it gets a processor ahead of threads of the same priority running long ones, while
// its share of processor time stays what its priority gives it. For the threads a frame waits
// on (the window's own, the bands it splits its pixels into): beside work that keeps every
// processor busy, they otherwise waited a whole slice of that work each time they woke.
// Threads it starts inherit them, as the helpers Qt's painting starts from the window's
// thread should; a pool of other work takes the default back (takeDefaultTimeSlices). False
// where the kernel has no such slices (before 6.12) or refused; the thread then runs as before.
bool takeShortTimeSlices();

// The kernel's default time slice for the calling thread, whatever it inherited.
void takeDefaultTimeSlices();

// The calling thread's time slice in nanoseconds as the kernel reports it, or 0.
unsigned long long timeSliceNanoseconds();

}  // namespace vt::platform
