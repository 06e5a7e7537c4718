// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/System/ThreadClass.h"

#include <linux/ioprio.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vt::platform {

namespace {

// glibc wraps neither I/O priority call.
int ioPriorityGet(pid_t tid) { return static_cast<int>(::syscall(SYS_ioprio_get, IOPRIO_WHO_PROCESS, tid)); }

int ioPrioritySet(pid_t tid, int priority) {
    return static_cast<int>(::syscall(SYS_ioprio_set, IOPRIO_WHO_PROCESS, tid, priority));
}

}  // namespace

bool enterIdleClass() {
    const sched_param none{};
    const bool scheduling = ::sched_setscheduler(0, SCHED_IDLE, &none) == 0;
    const bool io = ioPrioritySet(0, IOPRIO_PRIO_VALUE(IOPRIO_CLASS_IDLE, 0)) == 0;
    return scheduling && io;
}

ThreadClass threadClass(pid_t tid) {
    ThreadClass found;
    found.idleScheduling = ::sched_getscheduler(tid) == SCHED_IDLE;
    const int io = ioPriorityGet(tid);
    found.idleIO = io >= 0 && IOPRIO_PRIO_CLASS(io) == IOPRIO_CLASS_IDLE;
    return found;
}

}  // namespace vt::platform
