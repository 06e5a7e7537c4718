// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Result.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vt {

// Lets another thread end a running child process. Killing before the child starts makes
// the start fail; killing after it has been reaped does nothing, so a recycled process id
// is never hit.
class ChildProcessKiller {
public:
    void kill();
    bool wasKilled() const;

private:
    friend class ChildProcess;
    bool attach(int pid);  // false when already killed
    void detach();
    mutable std::mutex mutex_;
    int pid_ = 0;
    bool killed_ = false;
};

// Runs a program with an argument list (no shell), standard input from /dev/null and its
// standard output and error into `logFile`, and waits for it.
class ChildProcess {
public:
    // The exit status; an error when the program cannot be started, dies on a signal or
    // was killed.
    static Result<int> run(const std::vector<std::string>& arguments, const std::filesystem::path& logFile,
                           const std::shared_ptr<ChildProcessKiller>& killer);
};

}  // namespace vt
