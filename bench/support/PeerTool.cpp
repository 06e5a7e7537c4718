// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/PeerTool.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts child programs through posix_spawnp and reports what they cost. The setters only record
// options; spawn turns them into argument and environment arrays and file actions for both run and
// start. run drains the output pipe and then reaps the child, while start leaves both to the
// caller, who ends with stop or waitFor. A child should be reaped by just one of these, since its
// pid is free for reuse afterwards.
extern char** environ;

namespace vt::bench {

PeerTool& PeerTool::discardOutput() {
    discardOutput_ = true;
    return *this;
}

PeerTool& PeerTool::discardErrors() {
    discardErrors_ = true;
    return *this;
}

// Used by run alone; start does not look at it. While it is set, the pipe takes precedence over
// discardOutput.
PeerTool& PeerTool::onOutput(std::function<void(std::string_view)> receive) {
    receive_ = std::move(receive);
    return *this;
}

PeerTool& PeerTool::environment(std::vector<std::string> extra) {
    extraEnvironment_ = std::move(extra);
    return *this;
}

pid_t PeerTool::spawn(int stdoutWriteEnd) const {
    if (arguments_.empty()) return -1;
    std::vector<char*> argv;
    for (const auto& a : arguments_) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // An extra entry replaces the inherited one of its name: getenv takes the first match.
    auto overridden = [&](std::string_view entry) {
        // The name is compared together with its equals sign: an extra HOME=/tmp/a drops the
        // inherited HOME=/root but keeps HOMEPAGE=x. An extra entry without an equals sign
        // replaces nothing.
        for (const auto& e : extraEnvironment_) {
            const auto equals = e.find('=');
            if (equals != std::string::npos && entry.substr(0, equals + 1) == std::string_view(e).substr(0, equals + 1))
                return true;
        }
        return false;
    };
    // Holds pointers into environ and the member strings, without copies; both must stay unchanged
    // until the spawn returns.
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e)
        if (!overridden(*e)) envp.push_back(*e);
    for (const auto& e : extraEnvironment_) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 gives the child a standard output without the close-on-exec flag, while the original
    // write end closes at exec.
    if (stdoutWriteEnd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutWriteEnd, STDOUT_FILENO);
    else if (discardOutput_) posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (discardErrors_) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawnp returns the error itself and may leave pid unspecified on failure, hence the
    // reset to -1.
    if (::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

PeerRun PeerTool::run() const {
    PeerRun result;
    int out[2] = {-1, -1};
    // Close-on-exec, so that only the peer's standard output holds the write end.
    if (receive_ && ::pipe2(out, O_CLOEXEC) != 0) return result;
    const auto begin = std::chrono::steady_clock::now();
    const pid_t pid = spawn(out[1]);
    // The parent's copy must go before reading: while it is open, the read below would never see
    // the end of the output.
    if (out[1] >= 0) ::close(out[1]);
    if (pid <= 0) {
        if (out[0] >= 0) ::close(out[0]);
        return result;
    }
    result.started = true;
    if (out[0] >= 0) {
        char buffer[65536];
        for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) != 0;) {
            if (got < 0) {
                if (errno == EINTR) continue;
                break;
            }
            receive_(std::string_view(buffer, static_cast<std::size_t>(got)));
        }
        ::close(out[0]);
    }
    // Waits only after the output has been drained. The other way round, a child that fills the
    // pipe would block on its write and never exit.
    return waitFor(pid, begin);
}

PeerRun PeerTool::waitFor(pid_t pid, std::chrono::steady_clock::time_point begin) {
    PeerRun result;
    result.started = true;
    int status = 0;
    rusage usage{};
    // wait4 reaps the child and fills in the usage of this one child, where getrusage would add up
    // all those waited for.
    while (::wait4(pid, &status, 0, &usage) < 0)
        if (errno != EINTR) return result;
    result.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    result.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
    // Linux counts ru_maxrss in KiB, so no conversion is needed.
    result.peakRSSKiB = usage.ru_maxrss;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The pipe's read end passes to the caller only on success; on failure it is closed here and the
// caller gets -1.
pid_t PeerTool::start(int* stdoutPipe) const {
    int out[2] = {-1, -1};
    if (stdoutPipe && ::pipe2(out, O_CLOEXEC) != 0) return -1;
    const pid_t pid = spawn(out[1]);
    if (out[1] >= 0) ::close(out[1]);
    if (stdoutPipe) {
        if (pid <= 0) ::close(out[0]);
        *stdoutPipe = pid > 0 ? out[0] : -1;
    }
    return pid;
}

void PeerTool::stop(pid_t pid) {
    // kill takes 0 as the caller's own process group and -1 as every process it may signal, so a
    // pid from a failed start must not reach it.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace vt::bench
