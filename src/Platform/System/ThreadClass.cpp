// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/System/ThreadClass.h"

#include <linux/ioprio.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>

#include <cstdint>
#include <unistd.h>

namespace vt::platform {

namespace {

// glibc wraps neither I/O priority call.
int ioPriorityGet(pid_t tid) { return static_cast<int>(::syscall(SYS_ioprio_get, IOPRIO_WHO_PROCESS, tid)); }

int ioPrioritySet(pid_t tid, int priority) {
    return static_cast<int>(::syscall(SYS_ioprio_set, IOPRIO_WHO_PROCESS, tid, priority));
}

// The kernel's `struct sched_attr` (its header clashes with glibc's <sched.h>, which has no
// wrapper for the call).
struct SchedulingAttributes {
    std::uint32_t size = sizeof(SchedulingAttributes);
    std::uint32_t policy = 0;
    std::uint64_t flags = 0;
    std::int32_t nice = 0;
    std::uint32_t priority = 0;
    std::uint64_t runtime = 0;  // for the normal class: the time slice
    std::uint64_t deadline = 0;
    std::uint64_t period = 0;
    std::uint32_t utilizationMin = 0;
    std::uint32_t utilizationMax = 0;
};

// A tenth of the default slice on eight processors (0.75 ms times one plus the logarithm of
// their number).
constexpr std::uint64_t kShortSliceNanoseconds = 300'000;

// Zero: the kernel's default. The nice value is set with it, so it is passed as it is.
bool setTimeSlice(std::uint64_t nanoseconds) {
    SchedulingAttributes attr;
    attr.policy = SCHED_OTHER;
    attr.nice = ::getpriority(PRIO_PROCESS, 0);
    attr.runtime = nanoseconds;
    return ::syscall(SYS_sched_setattr, 0, &attr, 0) == 0;
}

}  // namespace

bool enterIdleClass() {
    const sched_param none{};
    const bool scheduling = ::sched_setscheduler(0, SCHED_IDLE, &none) == 0;
    const bool io = ioPrioritySet(0, IOPRIO_PRIO_VALUE(IOPRIO_CLASS_IDLE, 0)) == 0;
    return scheduling && io;
}

bool takeShortTimeSlices() {
    if (::sched_getscheduler(0) != SCHED_OTHER) return false;
    return setTimeSlice(kShortSliceNanoseconds) && timeSliceNanoseconds() == kShortSliceNanoseconds;
}

void takeDefaultTimeSlices() {
    if (::sched_getscheduler(0) == SCHED_OTHER) setTimeSlice(0);
}

unsigned long long timeSliceNanoseconds() {
    SchedulingAttributes attr;
    if (::syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0) != 0) return 0;
    return attr.runtime;
}

ThreadClass threadClass(pid_t tid) {
    ThreadClass found;
    found.idleScheduling = ::sched_getscheduler(tid) == SCHED_IDLE;
    const int io = ioPriorityGet(tid);
    found.idleIO = io >= 0 && IOPRIO_PRIO_CLASS(io) == IOPRIO_CLASS_IDLE;
    return found;
}

}  // namespace vt::platform
