// SPDX-License-Identifier: GPL-3.0-or-later
#include "Decoder/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Starts a program with posix_spawnp, passing on this process's environment, and blocks until it
// ends. The killer shares the child's process id between the waiting thread and the one that wants
// to stop it, under a mutex: run attaches the id after the start and detaches it after the wait.
// The killed flag is never reset, so a killer that was used once stops later runs too.
extern char** environ;

namespace vt {

void ChildProcessKiller::kill() {
    std::lock_guard<std::mutex> lock(mutex_);
    killed_ = true;
    // Zero means no child is attached; passing it to the system call would signal this whole
    // process group.
    if (pid_ > 0) ::kill(pid_, SIGKILL);
}

bool ChildProcessKiller::wasKilled() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return killed_;
}

bool ChildProcessKiller::attach(int pid) {
    std::lock_guard<std::mutex> lock(mutex_);
    pid_ = pid;
    // Catches a kill that came after run's first check but before the id was known.
    if (killed_) ::kill(pid, SIGKILL);
    return !killed_;
}

void ChildProcessKiller::detach() {
    std::lock_guard<std::mutex> lock(mutex_);
    pid_ = 0;
}

Result<int> ChildProcess::run(const std::vector<std::string>& arguments, const std::filesystem::path& logFile,
                              const std::shared_ptr<ChildProcessKiller>& killer) {
    if (arguments.empty()) return Error{EINVAL, "no program to run"};
    if (killer && killer->wasKilled()) return Error{ECANCELED, arguments[0] + " was stopped"};
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    // The pointers refer to the caller's strings, which outlive the spawn call.
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Must follow the open above, since it duplicates whatever standard output is at that point.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The child starts with default signal handling whatever this process changed.
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigdefault(&attributes, &all);
    sigset_t none;
    sigemptyset(&none);
    // The signal mask is inherited, so signals blocked in this thread would otherwise stay blocked
    // in the child.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The spawn call returns its error code instead of setting errno.
    if (spawned != 0) return Error::fromErrno(spawned, "cannot start " + arguments[0]);
    if (killer) killer->attach(pid);

    int status = 0;
    pid_t waited;
    do {
        waited = ::waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (killer) killer->detach();
    if (waited < 0) return Error::fromErrno(errno, "cannot wait for " + arguments[0]);
    // Tested before the signal status, so a deliberate stop reports ECANCELED and not EINTR.
    if (killer && killer->wasKilled()) return Error{ECANCELED, arguments[0] + " was stopped"};
    if (WIFSIGNALED(status)) return Error{EINTR, arguments[0] + " ended on signal " + std::to_string(WTERMSIG(status))};
    return WEXITSTATUS(status);
}

}  // namespace vt
