// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One computer of the sync tool tests: its own home and XDG folders on a shared account
// folder, and the tool or the application started there as processes of their own.
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace vt::test {

namespace fs = std::filesystem;

// A sidecar as a rating tool writes it: the rating and the moment of the change.
inline std::string ratingSidecar(int rating, const char* modifyDate) {
    return std::string("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                       "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
                       "xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:Rating=\"") +
           std::to_string(rating) + "\" xmp:ModifyDate=\"" + modifyDate + "\"/></rdf:RDF></x:xmpmeta>\n";
}

// The sidecar of the named photo in a machine's copies of its other computers' folders
// ("From My Devices"), as the program keeps them.
inline std::string copiedSidecar(const fs::path& machine, const std::string& sidecarName) {
    std::error_code ec;
    const fs::path copies = machine / "data" / "Plumbrook" / "From My Devices";
    for (fs::recursive_directory_iterator it(copies, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename() == sidecarName) return readFile(it->path());
    return "(no " + sidecarName + " under " + copies.string() + ")";
}

// Polls the condition (a file another process writes) until it holds; false after a minute.
inline bool until(const std::function<bool()>& condition) {
    for (int i = 0; i < 6000; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// One computer: its own home and XDG folders, signed in as "alice" on the shared account, or
// as the user the cloud settings (a cloud.json text) name.
class Machine {
public:
    Machine(const fs::path& root, const fs::path& account, const std::string& cloudSettings = {}) : root_(root) {
        for (const char* sub : {"home", "config/Plumbrook", "data", "cache", "run"}) fs::create_directories(root / sub);
        fs::permissions(root / "run", fs::perms::owner_all, fs::perm_options::replace);
        writeFile(root / "config/Plumbrook/cloud.json",
                  cloudSettings.empty() ? "{\"accountFolder\": \"" + account.string() + "\", \"user\": \"alice\"}"
                                        : cloudSettings);
    }

    // Starts the tool (or another program) with its output in `log`; returns its process ID.
    pid_t spawn(const std::vector<std::string>& arguments, const fs::path& log,
                const std::string& program = VANTREL_SYNCTOOL) const {
        std::vector<std::string> env = {"HOME=" + (root_ / "home").string(),
                                        "XDG_CONFIG_HOME=" + (root_ / "config").string(),
                                        "XDG_DATA_HOME=" + (root_ / "data").string(),
                                        "XDG_CACHE_HOME=" + (root_ / "cache").string(),
                                        "XDG_RUNTIME_DIR=" + (root_ / "run").string(),
                                        "QT_QPA_PLATFORM=offscreen"};
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("HOME=", 0) != 0 && entry.rfind("XDG_", 0) != 0 && entry.rfind("QT_QPA_PLATFORM=", 0) != 0)
                env.push_back(entry);
        }
        std::vector<std::string> args = {program};
        args.insert(args.end(), arguments.begin(), arguments.end());
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, STDOUT_FILENO);
            ::dup2(fd, STDERR_FILENO);
            std::vector<char*> argv, envp;
            for (auto& a : args) argv.push_back(a.data());
            for (auto& e : env) envp.push_back(e.data());
            argv.push_back(nullptr);
            envp.push_back(nullptr);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        return pid;
    }

    // Runs the tool (or another build of it) to its end (bounded: a hung tool is killed) and
    // returns its exit code.
    int run(const std::vector<std::string>& arguments, std::string* output = nullptr,
            const std::string& program = VANTREL_SYNCTOOL) {
        const fs::path log = root_ / ("run-" + std::to_string(++runs_) + ".log");
        const pid_t pid = spawn(arguments, log, program);
        int status = 0;
        bool ended = false;
        for (int i = 0; i < 6000 && !ended; ++i) {
            ended = ::waitpid(pid, &status, WNOHANG) == pid;
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (!ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        if (output) *output = readFile(log);
        return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    int sync(std::string* output = nullptr, const std::string& program = VANTREL_SYNCTOOL) {
        return run({"run", "--until-idle", "--timeout", "60"}, output, program);
    }
    // Syncs, expecting the run to end well; its log, for what a test reads and its failure messages.
    std::string syncLog() {
        std::string log;
        EXPECT_EQ(sync(&log), 0) << log;
        return log;
    }

private:
    fs::path root_;
    int runs_ = 0;
};

}  // namespace vt::test
