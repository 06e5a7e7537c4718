// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs a program with pipes on its standard input and output and trades lines of text with it. The
// constructor lays the given variables over this process's environment, spawns the child and keeps
// the parent's pipe ends. wait() collects the exit once and remembers it, so that it can be called
// again, and the destructor kills and collects a child still uncollected.
extern char** environ;

namespace vt::cloud::test {

ChildProcess::ChildProcess(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& environment,
                           bool errorsToOutput) {
    int toChild[2], fromChild[2];
    // O_CLOEXEC keeps these descriptors from the child; the copies dup2 makes on 0, 1 and 2 lose
    // the flag and survive the exec.
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0) return;
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        auto eq = entry.find('=');
        if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [k, v] : environment) env[k] = v;
    std::vector<std::string> envText;
    for (const auto& [k, v] : env) envText.push_back(k + "=" + v);
    // argv and envp borrow the strings of arguments and envText, so neither may change before
    // posix_spawn has returned.
    std::vector<char*> argv, envp;
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    if (errorsToOutput) posix_spawn_file_actions_adddup2(&actions, fromChild[1], 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    input_ = toChild[1];
    output_ = ::fdopen(fromChild[0], "r");
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, SIGKILL);
        wait();
    }
    if (input_ >= 0) ::close(input_);
    if (output_) std::fclose(output_);
}

std::string ChildProcess::readLine() {
    if (!output_) return {};
    char buffer[512];
    if (!std::fgets(buffer, sizeof buffer, output_)) return {};
    std::string line(buffer);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
}

void ChildProcess::writeLine(const std::string& line) {
    std::string text = line + "\n";
    (void)!::write(input_, text.data(), text.size());
}

void ChildProcess::kill9() {
    if (pid_ > 0 && !reaped_) ::kill(pid_, SIGKILL);
}

int ChildProcess::wait() {
    if (pid_ <= 0) return -1;
    if (!reaped_) {
        int status = 0;
        // A signal handled by this process can interrupt waitpid with EINTR, which says nothing
        // about the child, so the wait is repeated.
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
        // An exit code of 3 gives 3; a child ended by SIGKILL gives -9.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
    }
    return status_;
}

}  // namespace vt::cloud::test
