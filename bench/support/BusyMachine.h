// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <vector>

namespace vt::bench {

// A machine kept busy by another program (a photographer exporting elsewhere): 8 children of
// this benchmark spinning on the CPU at normal priority, like `stress-ng --cpu 8`, for the
// life of the object. They are killed and reaped when it goes, on an error path too, and
// die with the thread that made them should the benchmark itself be killed: make the object
// on the thread that runs the benchmark.
class BusyMachine {
public:
    static constexpr int kProcesses = 8;
    BusyMachine();
    ~BusyMachine();
    BusyMachine(const BusyMachine&) = delete;
    BusyMachine& operator=(const BusyMachine&) = delete;

    // How many are spinning (fewer than kProcesses only when fork failed).
    int processes() const { return static_cast<int>(children_.size()); }

private:
    std::vector<pid_t> children_;
};

// The machine's one-minute load average.
double loadAverage();

// This process's CPU seconds so far, every thread, user and system (busy children not counted).
double processCpuSeconds();

}  // namespace vt::bench
