// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/BusyMachine.h"

#include "Platform/System/ThreadClass.h"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

namespace vt::bench {

BusyMachine::BusyMachine() {
    const pid_t parent = ::getpid();
    for (int i = 0; i < kProcesses; ++i) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            // Only system calls here: the benchmark may have had threads holding locks. The
            // child becomes a shell spinning on its own, sharing no memory with the benchmark:
            // a child that spun on in the benchmark's copy would leave every page of the
            // measured heap copy-on-write, each first write after it a fault and a TLB
            // shoot-down on every processor, which `stress-ng` beside the program never causes.
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (::getppid() != parent) ::_exit(0);
            // As another program started elsewhere: not the short time slices of a
            // benchmark's window thread, which its children would otherwise inherit.
            vt::platform::takeDefaultTimeSlices();
            static const char* const argv[] = {"sh", "-c", "while :; do :; done", nullptr};
            static const char* const envp[] = {nullptr};
            ::execve("/bin/sh", const_cast<char* const*>(argv), const_cast<char* const*>(envp));
            volatile unsigned long spin = 0;  // no shell: spin here rather than not at all
            for (;;) spin = spin + 1;
        }
        if (pid > 0) children_.push_back(pid);
    }
}

BusyMachine::~BusyMachine() {
    for (const pid_t pid : children_) ::kill(pid, SIGKILL);
    for (const pid_t pid : children_)
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
}

double loadAverage() {
    double load = 0;
    if (FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &load) != 1) load = 0;
        std::fclose(file);
    }
    return load;
}

double processCpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace vt::bench
