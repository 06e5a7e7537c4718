// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::bench {

// One run of a peer tool: how it ended and what it cost, as the kernel counted it.
struct PeerRun {
    bool started = false;  // false: not installed, or not executable
    int exitCode = -1;     // -1 also when a signal ended it
    double wallSeconds = 0;
    double cpuSeconds = 0;  // user and system
    long peakRSSKiB = 0;
    bool succeeded() const { return started && exitCode == 0; }
};

// The program a benchmark measures itself against (cp, sqlite3, vips, a server…), found on
// PATH like a shell would, without a shell between: arguments go as they are, unquoted.
class PeerTool {
public:
    // arguments[0] is the program.
    explicit PeerTool(std::vector<std::string> arguments) : arguments_(std::move(arguments)) {}

    // Standard output, standard error to /dev/null (otherwise they go where the benchmark's go).
    PeerTool& discardOutput();
    PeerTool& discardErrors();
    // Standard output handed over piece by piece as it comes.
    PeerTool& onOutput(std::function<void(std::string_view)> receive);
    // "NAME=value" entries added to the benchmark's environment.
    PeerTool& environment(std::vector<std::string> extra);

    // Runs it to its end.
    PeerRun run() const;
    // Starts it and returns at once, for a peer that serves while the benchmark runs; with
    // `stdoutPipe`, its standard output is readable there (the caller closes it). -1 when it
    // does not start.
    pid_t start(int* stdoutPipe = nullptr) const;
    // Ends a started peer and waits for it.
    static void stop(pid_t pid);
    // Waits for a child started at `begin` and reports its wall time, CPU time, peak memory
    // and exit code (not started when it cannot be waited for).
    static PeerRun waitFor(pid_t pid, std::chrono::steady_clock::time_point begin);

private:
    pid_t spawn(int stdoutWriteEnd) const;

    std::vector<std::string> arguments_;
    std::vector<std::string> extraEnvironment_;
    std::function<void(std::string_view)> receive_;
    bool discardOutput_ = false;
    bool discardErrors_ = false;
};

}  // namespace vt::bench
